// The window's appearance (light, dark or following the system), its colour
// palette and the banded-rows choice: stored preferences, validated on read,
// applied to the document markers and the theme variables, and kept current
// while the system's colour scheme changes.
import { DEFAULT_PALETTE, PALETTE_IDS, THEME_SHEET_ID, themeStylesheet } from './themes';
import type { Theme } from './themes';

export type AppearanceChoice = 'light' | 'dark' | 'system';

export const APPEARANCE_KEY = 'tallyvane.appearance';
export const PALETTE_KEY = 'tallyvane.palette';
export const BANDED_KEY = 'tallyvane.bandedRows';
export const APPEARANCES: AppearanceChoice[] = ['light', 'dark', 'system'];
export const DARK_QUERY = '(prefers-color-scheme: dark)';

// Stored values are plain text; anything else (or nothing) is the default.
export function parseAppearance(text: unknown): AppearanceChoice {
  return typeof text === 'string' && (APPEARANCES as string[]).includes(text)
    ? (text as AppearanceChoice)
    : 'system';
}

export function parsePalette(text: unknown): string {
  return typeof text === 'string' && PALETTE_IDS.includes(text) ? text : DEFAULT_PALETTE;
}

// "1" is on; the quoted form is what earlier versions wrote.
export function parseBandedRows(text: unknown): boolean {
  return text === '1' || text === '"1"';
}

export function resolveTheme(choice: AppearanceChoice, systemDark: boolean): Theme {
  return choice === 'dark' || (choice === 'system' && systemDark) ? 'dark' : 'light';
}

export function platformMarker(inHost: boolean): string {
  return inHost ? 'linux' : 'web';
}

export interface AppearanceState {
  appearance: AppearanceChoice;
  theme: Theme;
  palette: string;
  bandedRows: boolean;
}

// What the store needs from the page; tests pass their own.
export interface AppearanceEnv {
  // The page's top-level element; null where there is no page (tests in node).
  root: HTMLElement | null;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  // The system's dark-scheme query, or null where there is none.
  media: MediaQueryList | null;
}

function safeGet(storage: AppearanceEnv['storage'], key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function safeSet(storage: AppearanceEnv['storage'], key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // An unavailable or full store keeps the choice until the window closes.
  }
}

export function pageEnv(): AppearanceEnv {
  let storage: Storage | null = null;
  try {
    storage = globalThis.localStorage ?? null;
  } catch {
    storage = null;
  }
  let media: MediaQueryList | null = null;
  try {
    media = typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(DARK_QUERY) : null;
  } catch {
    media = null;
  }
  return { root: globalThis.document?.documentElement ?? null, storage, media };
}

// The theme variables of every palette and theme as one style sheet in the
// page head, selected by the document markers.
export function installThemeSheet(doc: Document = document): void {
  if (doc.getElementById(THEME_SHEET_ID)) return;
  const style = doc.createElement('style');
  style.id = THEME_SHEET_ID;
  style.textContent = themeStylesheet();
  doc.head.prepend(style);
}

export class AppearanceStore {
  private state: AppearanceState;
  private listeners = new Set<() => void>();
  private readonly onSystemChange = () => this.apply();

  constructor(private readonly env: AppearanceEnv) {
    this.state = {
      appearance: parseAppearance(safeGet(env.storage, APPEARANCE_KEY)),
      palette: parsePalette(safeGet(env.storage, PALETTE_KEY)),
      bandedRows: parseBandedRows(safeGet(env.storage, BANDED_KEY)),
      theme: 'light',
    };
    this.apply();
    env.media?.addEventListener?.('change', this.onSystemChange);
  }

  dispose(): void {
    this.env.media?.removeEventListener?.('change', this.onSystemChange);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AppearanceState => this.state;

  setAppearance(choice: AppearanceChoice): void {
    if (!APPEARANCES.includes(choice)) return;
    safeSet(this.env.storage, APPEARANCE_KEY, choice);
    this.state = { ...this.state, appearance: choice };
    this.apply();
  }

  setPalette(id: string): void {
    if (!PALETTE_IDS.includes(id)) return;
    safeSet(this.env.storage, PALETTE_KEY, id);
    this.state = { ...this.state, palette: id };
    this.apply();
  }

  setBandedRows(on: boolean): void {
    safeSet(this.env.storage, BANDED_KEY, on ? '1' : '0');
    this.state = { ...this.state, bandedRows: on };
    this.apply();
  }

  // Values arriving from the settings vault: applied only when valid.
  applySynced(prefs: Record<string, unknown>): void {
    const a = prefs[APPEARANCE_KEY];
    const p = prefs[PALETTE_KEY];
    const next = { ...this.state };
    if (typeof a === 'string' && (APPEARANCES as string[]).includes(a))
      next.appearance = a as AppearanceChoice;
    if (typeof p === 'string' && PALETTE_IDS.includes(p)) next.palette = p;
    if (prefs[BANDED_KEY] !== undefined) next.bandedRows = parseBandedRows(prefs[BANDED_KEY]);
    this.state = next;
    this.apply();
  }

  // Resolves "system" against the current system preference and sets the
  // document markers; listeners hear of it when anything changed.
  private apply(): void {
    const theme = resolveTheme(this.state.appearance, !!this.env.media?.matches);
    if (theme !== this.state.theme) this.state = { ...this.state, theme };
    const root = this.env.root;
    if (root) {
      root.dataset.appearance = this.state.appearance;
      root.dataset.theme = theme;
      root.dataset.palette = this.state.palette;
      root.dataset.bandedRows = this.state.bandedRows ? '1' : '0';
      root.style.colorScheme = theme;
    }
    for (const l of this.listeners) l();
  }
}

let shared: AppearanceStore | null = null;

// The page's one appearance store, made on first use.
export function sharedAppearance(): AppearanceStore {
  if (!shared) shared = new AppearanceStore(pageEnv());
  return shared;
}
