// The appearance store over a fake page: stored values, validation, the
// system's colour scheme changing live, and the window's commands.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { runCommand, menuCommand } from '../commands/table';
import { DocumentStore } from '../shell/store';
import {
  AppearanceStore,
  installThemeSheet,
  parseAppearance,
  parseBandedRows,
  parsePalette,
  resolveTheme,
} from './appearance';
import type { AppearanceEnv } from './appearance';
import { memoryStorage, noHost } from './testEnv';

// A dark-scheme query whose answer the test flips, telling its listeners.
function fakeMedia(dark: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    matches: dark,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  } as unknown as MediaQueryList;
  return {
    media,
    set(next: boolean) {
      (media as { matches: boolean }).matches = next;
      for (const l of listeners) l();
    },
  };
}

const brokenStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
};

function env(over: Partial<AppearanceEnv> = {}): AppearanceEnv {
  return { root: document.createElement('html'), storage: memoryStorage(), media: null, ...over };
}

describe('stored values', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['blue', 'system'],
    ['"dark"', 'system'],
    ['', 'system'],
    [null, 'system'],
    [42, 'system'],
  ])('appearance %j reads as %s', (text, expected) => {
    expect(parseAppearance(text)).toBe(expected);
  });

  it.each([
    ['talvora', 'talvora'],
    ['matrix', 'matrix'],
    ['miami', 'miami'],
    ['Matrix', 'talvora'],
    ['neon', 'talvora'],
    [null, 'talvora'],
  ])('palette %j reads as %s', (text, expected) => {
    expect(parsePalette(text)).toBe(expected);
  });

  it.each([
    ['1', true],
    ['"1"', true],
    ['0', false],
    ['yes', false],
    [null, false],
  ])('banded rows %j reads as %s', (text, expected) => {
    expect(parseBandedRows(text)).toBe(expected);
  });

  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', false, 'light'],
    ['system', true, 'dark'],
  ] as const)('%s with a dark system %s is %s', (choice, systemDark, theme) => {
    expect(resolveTheme(choice, systemDark)).toBe(theme);
  });
});

describe('appearance store', () => {
  it('starts from the stored choices and sets the document markers', () => {
    const e = env({
      storage: memoryStorage({
        'tallyvane.appearance': 'dark',
        'tallyvane.palette': 'miami',
        'tallyvane.bandedRows': '1',
      }),
    });
    const a = new AppearanceStore(e);
    expect(a.getSnapshot()).toEqual({
      appearance: 'dark',
      theme: 'dark',
      palette: 'miami',
      bandedRows: true,
    });
    expect({ ...e.root!.dataset }).toEqual({
      appearance: 'dark',
      theme: 'dark',
      palette: 'miami',
      bandedRows: '1',
    });
    expect(e.root!.style.colorScheme).toBe('dark');
  });

  it('starts a stored "blue" appearance and unknown palette as system and talvora', () => {
    const e = env({
      storage: memoryStorage({ 'tallyvane.appearance': 'blue', 'tallyvane.palette': 'neon' }),
    });
    const a = new AppearanceStore(e);
    expect(a.getSnapshot().appearance).toBe('system');
    expect(a.getSnapshot().palette).toBe('talvora');
  });

  it('follows the system scheme live while "system" is chosen, not otherwise', () => {
    const m = fakeMedia(false);
    const e = env({ media: m.media });
    const a = new AppearanceStore(e);
    let heard = 0;
    a.subscribe(() => heard++);
    expect(e.root!.dataset.theme).toBe('light');
    m.set(true);
    expect(e.root!.dataset.theme).toBe('dark');
    expect(a.getSnapshot().theme).toBe('dark');
    expect(heard).toBeGreaterThan(0);
    a.setAppearance('light');
    m.set(true);
    expect(e.root!.dataset.theme).toBe('light');
    a.setAppearance('system');
    expect(e.root!.dataset.theme).toBe('dark');
    m.set(false);
    expect(e.root!.dataset.theme).toBe('light');
  });

  it('starts light with the default palette when the store is unavailable, and still changes', () => {
    const e = env({ storage: brokenStorage, media: fakeMedia(false).media });
    const a = new AppearanceStore(e);
    expect(e.root!.dataset.theme).toBe('light');
    expect(e.root!.dataset.palette).toBe('talvora');
    a.setAppearance('dark');
    a.setPalette('warm');
    expect({ ...e.root!.dataset }).toMatchObject({ theme: 'dark', palette: 'warm' });
  });

  it('stores plain text values and ignores invalid ones', () => {
    const storage = memoryStorage();
    const a = new AppearanceStore(env({ storage }));
    a.setAppearance('dark');
    a.setPalette('pineapple');
    a.setBandedRows(true);
    a.setPalette('neon');
    a.setAppearance('blue' as 'dark');
    expect(Object.fromEntries(storage.map)).toEqual({
      'tallyvane.appearance': 'dark',
      'tallyvane.palette': 'pineapple',
      'tallyvane.bandedRows': '1',
    });
  });

  it('applies synced values only when valid', () => {
    const a = new AppearanceStore(env());
    a.applySynced({
      'tallyvane.appearance': 'dark',
      'tallyvane.palette': 'mac',
      'tallyvane.bandedRows': '1',
    });
    a.applySynced({ 'tallyvane.appearance': 'sepia', 'tallyvane.palette': 'neon' });
    expect(a.getSnapshot()).toMatchObject({ appearance: 'dark', palette: 'mac', bandedRows: true });
  });
});

describe('appearance commands', () => {
  function setup() {
    const storage = memoryStorage();
    const e = env({ storage, media: fakeMedia(true).media });
    const appearance = new AppearanceStore(e);
    const store = new DocumentStore(noHost, null, appearance);
    const ctx = { store, openNewWindow: () => {} };
    // A native menu id, run as the shell runs it.
    const menu = (id: string) => {
      const m = menuCommand(id);
      expect(m, id).not.toBeNull();
      return runCommand(ctx, m!.command, m!.arg);
    };
    return { storage, root: e.root!, store, menu };
  }

  it.each([
    ['view-appearance-dark', 'tallyvane.appearance', 'dark', { appearance: 'dark', theme: 'dark' }],
    ['view-appearance-light', 'tallyvane.appearance', 'light', { appearance: 'light', theme: 'light' }],
    ['view-appearance-system', 'tallyvane.appearance', 'system', { appearance: 'system', theme: 'dark' }],
    ['view-palette-matrix', 'tallyvane.palette', 'matrix', { palette: 'matrix' }],
    ['view-palette-windows', 'tallyvane.palette', 'windows', { palette: 'windows' }],
    ['view-banded', 'tallyvane.bandedRows', '1', { bandedRows: '1' }],
  ])('%s stores %s = %s and applies it', (id, key, value, markers) => {
    const { storage, root, menu } = setup();
    expect(menu(id)).toBe(true);
    expect(storage.map.get(key)).toBe(value);
    expect({ ...root.dataset }).toMatchObject(markers);
  });

  it('runs without a workbook, and banded rows reach the document state', () => {
    const { store, menu } = setup();
    expect(store.current.hasBook).toBe(false);
    menu('view-banded');
    expect(store.current.bandedRows).toBe(true);
    menu('view-banded');
    expect(store.current.bandedRows).toBe(false);
  });
});

// The expected colours, written out as a table apart from the code.
const TSV = readFileSync(
  resolve(dirname(fileURLToPath(import.meta.url)), 'testdata/palette_variables.tsv'),
  'utf8',
);
const [header, ...rows] = TSV.trimEnd()
  .split('\n')
  .map((l) => l.split('\t'));

const THEME_ONLY = {
  light: {
    '--bg-paper': '#fff',
    '--grid-bg': '#fff',
    '--text-on-paper': '#1c1713',
    '--grid-line': '#c8c1b6',
    '--grid-band': '#f4f5f7',
    '--overlay-scrim': '#10121873',
  },
  dark: {
    '--bg-paper': '#1c1e22',
    '--grid-bg': '#1c1e22',
    '--text-on-paper': '#f3f1ee',
    '--grid-line': '#4a4e55',
    '--grid-band': '#26282e',
    '--overlay-scrim': '#06080c8c',
  },
};

function rgba(hex: string, alpha: number): string {
  let h = hex.slice(1);
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  const n = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  return `rgba(${n.join(', ')}, ${alpha})`;
}

describe('theme variables as computed in the page', () => {
  it('has all fourteen palette and theme rows', () => {
    expect(header.length).toBe(16);
    expect(rows.length).toBe(14);
    for (const r of rows) expect(r.length, r.join(' ')).toBe(16);
  });

  it.each(rows.map((r) => [r[0], r[1], r] as const))('%s, %s', (palette, theme, row) => {
    installThemeSheet(document);
    const storage = memoryStorage({ 'tallyvane.appearance': theme, 'tallyvane.palette': palette });
    const a = new AppearanceStore({ root: document.documentElement, storage, media: null });
    const cs = getComputedStyle(document.documentElement);
    const v = (name: string) => cs.getPropertyValue(name).trim();
    const expected: Record<string, string> = {};
    header.slice(2).forEach((name, i) => (expected[name] = row[i + 2]));
    Object.assign(expected, THEME_ONLY[theme as 'light' | 'dark']);
    const dark = theme === 'dark';
    expected['--grid-header-bg'] = dark ? expected['--bg-raised'] : expected['--bg-sunken'];
    expected['--grid-header-text'] = expected['--text'];
    expected['--selection-fill'] = rgba(expected['--accent-fill'], dark ? 0.32 : 0.28);
    expected['--chrome-translucent'] = rgba(expected['--bg-raised'], dark ? 0.78 : 0.82);
    const actual = Object.fromEntries(Object.keys(expected).map((k) => [k, v(k)]));
    expect(actual).toEqual(expected);
    expect(document.documentElement.dataset.theme).toBe(theme);
    a.dispose();
  });
});
