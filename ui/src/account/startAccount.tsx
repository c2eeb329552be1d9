// Starts the account client when the application runs in its host, offers
// the account panel to the "account" command (Help > Kivo Works Account…),
// and keeps the synced view preferences
// (appearance, palette, banded rows) in step with the settings vault.

import { createRoot, type Root } from 'react-dom/client';
import { sharedAppearance, type AppearanceStore } from '../appearance/appearance';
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

// Calls `notify` whenever a synced preference (appearance, palette, banded
// rows) changes in the appearance store; a change of the system's scheme
// alone is not one. Returns the unsubscribe function.
export function watchSyncedPrefs(store: AppearanceStore, notify: () => void): () => void {
  const key = () => {
    const s = store.getSnapshot();
    return `${s.appearance}|${s.palette}|${s.bandedRows ? 1 : 0}`;
  };
  let last = key();
  return store.subscribe(() => {
    const now = key();
    if (now === last) return;
    last = now;
    notify();
  });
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
  // The appearance commands store their values; the vault hears of each
  // change (it ignores those it is applying itself).
  watchSyncedPrefs(sharedAppearance(), () => client.notifyLocalChange());

  void (async () => {
    try {
      const o = await host.invoke('kivo_account_origin');
      if (typeof o === 'string' && o) origin = o;
    } catch {
      // An older host without the command: the built-in service.
    }
    await client.init(
      {
        appId: APP_ID,
        keys: SYNCED_PREFS,
        onApplied: (prefs) => {
          applyPrefs(prefs);
          sharedAppearance().applySynced(prefs);
        },
        origin,
      },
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
