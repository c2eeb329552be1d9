// Starts the account client when the application runs in its host, offers
// the account panel to the "account" command (Help > Kivo Works Account…),
// and keeps the synced view preferences
// (appearance, palette, banded rows) in step with the settings vault.

import { createRoot, type Root } from 'react-dom/client';
import type { Host } from '../host/bridge';
import { setAccountPanelOpener } from './accountCommand';
import { AccountClient, APP_ID, DEFAULT_ACCOUNT_ORIGIN } from './AccountClient';
import { AccountPanel } from './AccountPanel';

export const SYNCED_PREFS = ['tallyvane.appearance', 'tallyvane.palette', 'tallyvane.bandedRows'];
export const APPEARANCES = ['light', 'dark', 'system'];
export const PALETTES = ['talvora', 'warm', 'windows', 'mac', 'pineapple', 'matrix', 'miami'];

interface Opener {
  openUrl(url: string): Promise<unknown>;
}

// The document markers of the synced preferences, from validated values.
export function applyPrefs(
  prefs: Record<string, unknown>,
  root: HTMLElement = document.documentElement,
): void {
  const appearance = prefs['tallyvane.appearance'];
  const palette = prefs['tallyvane.palette'];
  if (typeof appearance === 'string' && APPEARANCES.includes(appearance))
    root.dataset.appearance = appearance;
  if (typeof palette === 'string' && PALETTES.includes(palette)) root.dataset.palette = palette;
  if ('tallyvane.bandedRows' in prefs)
    root.dataset.bandedRows = prefs['tallyvane.bandedRows'] === '1' ? '1' : '0';
}

// The preference a View menu choice stores, if any.
export function prefOfMenuItem(id: string): [string, string] | null {
  const appearance = /^view-appearance-(.+)$/.exec(id);
  if (appearance && APPEARANCES.includes(appearance[1])) return ['tallyvane.appearance', appearance[1]];
  const palette = /^view-palette-(.+)$/.exec(id);
  if (palette && PALETTES.includes(palette[1])) return ['tallyvane.palette', palette[1]];
  return null;
}

export interface AccountHandle {
  client: AccountClient;
  openPanel(): void;
  // Stores a synced preference changed by the user and schedules its push.
  setPref(key: string, value: string): void;
}

export function startAccount(host: Host, opener: Opener, storage: Storage = localStorage): AccountHandle {
  const client = new AccountClient();
  let origin = DEFAULT_ACCOUNT_ORIGIN;
  let root: Root | null = null;
  let holder: HTMLDivElement | null = null;

  const closePanel = () => {
    root?.unmount();
    holder?.remove();
    root = null;
    holder = null;
  };
  const openPanel = () => {
    if (root) return;
    holder = document.createElement('div');
    holder.className = 'kivo-account-layer';
    document.body.appendChild(holder);
    root = createRoot(holder);
    root.render(
      <AccountPanel
        client={client}
        origin={origin}
        openUrl={(u) => opener.openUrl(u)}
        onClose={closePanel}
      />,
    );
  };
  const setPref = (key: string, value: string) => {
    try {
      storage.setItem(key, value);
    } catch {
      return;
    }
    applyPrefs({ [key]: value });
    client.notifyLocalChange();
  };

  const stored: Record<string, string> = {};
  for (const key of SYNCED_PREFS) {
    const v = storage.getItem(key);
    if (v !== null) stored[key] = v;
  }
  applyPrefs(stored);

  setAccountPanelOpener(openPanel);
  // Until the appearance commands store these themselves, the View menu's
  // appearance and palette choices are kept here so that they sync.
  host.listen('app-menu', (id) => {
    const pref = typeof id === 'string' ? prefOfMenuItem(id) : null;
    if (pref) setPref(pref[0], pref[1]);
  });

  void (async () => {
    try {
      const o = await host.invoke('kivo_account_origin');
      if (typeof o === 'string' && o) origin = o;
    } catch {
      // An older host without the command: the built-in service.
    }
    await client.init(
      { appId: APP_ID, keys: SYNCED_PREFS, onApplied: (prefs) => applyPrefs(prefs), origin },
      {
        invoke: (command, args) => host.invoke(command, args),
        listen: (event, handler) => host.listen(event, handler),
        openUrl: (url) => opener.openUrl(url),
        fetch: (url, init) => fetch(url, init),
        storage,
      },
    );
  })();

  return { client, openPanel, setPref };
}
