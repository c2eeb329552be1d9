// The colour palettes and the theme variables every view draws with. One
// table per palette and theme, the theme-only colours, and the ones derived
// from them; `themeVariables` gives the full set for one combination.

export type Theme = 'light' | 'dark';

export interface Palette {
  id: string;
  label: string;
  // The four colours of the picker's swatch, top-left to bottom-right.
  swatches: [string, string, string, string];
}

export const PALETTES: Palette[] = [
  { id: 'talvora', label: 'Talvora', swatches: ['#0b1f3a', '#d9822b', '#ffb02e', '#1aa39a'] },
  { id: 'warm', label: 'Warm', swatches: ['#1a1613', '#e08a3a', '#efeae3', '#9a4c0e'] },
  { id: 'windows', label: 'Windows', swatches: ['#202020', '#0078d4', '#f3f3f3', '#60cdff'] },
  { id: 'mac', label: 'Mac', swatches: ['#1d1d1f', '#0071e3', '#f5f5f7', '#0a84ff'] },
  { id: 'pineapple', label: 'Pineapple', swatches: ['#142014', '#e0b000', '#3a7d50', '#f3f6ea'] },
  { id: 'matrix', label: 'Matrix', swatches: ['#050805', '#39ff14', '#0b140b', '#b6ffb6'] },
  { id: 'miami', label: 'Miami', swatches: ['#120818', '#ff3d9a', '#2ee9d0', '#0b64d4'] },
];

export const PALETTE_IDS = PALETTES.map((p) => p.id);
export const DEFAULT_PALETTE = 'talvora';

export function paletteById(id: string): Palette {
  return PALETTES.find((p) => p.id === id) ?? PALETTES[0];
}

// The variables that depend on palette and theme, in this column order.
export const PALETTE_VARIABLES = [
  '--bg-chrome',
  '--bg-raised',
  '--bg-sunken',
  '--bg-canvas',
  '--bg-control',
  '--bg-control-hover',
  '--bg-control-active',
  '--border',
  '--text',
  '--text-muted',
  '--text-on-accent',
  '--accent',
  '--accent-fill',
  '--danger',
] as const;

const ROWS: Record<string, Record<Theme, string>> = {
  talvora: {
    light:
      '#f4f6f8 #fff #e8eef4 #e4eaf1 #fff #eef2f6 #fde8c4 #c5ced8 #1c2430 #556477 #0b1f3a #9a4a0c #d9822b #9f3a3a',
    dark: '#0b1524 #132033 #08101c #08101c #1a2c44 #203450 #1a365c #2c4563 #e8eef6 #a0b0c4 #0b1f3a #e8a44a #d9822b #f0a0a0',
  },
  warm: {
    light:
      '#efeae3 #f7f3ee #e5dfd6 #ededed #fff #f3f1ee #f3e6d6 #c9c0b3 #1c1916 #4f4943 #1c1916 #9a4c0e #e08a3a #9b2f1a',
    dark: '#1a1613 #241e1a #12100e #14110f #2a241e #332c25 #3a2a1d #4a423a #f3ebe0 #c9b9a6 #1c1916 #f0a35a #e08a3a #f0a090',
  },
  windows: {
    light:
      '#f3f3f3 #fff #e8e8e8 #ededed #fff #f0f0f0 #d6ebf8 #c6c6c6 #1a1a1a #5c5c5c #fff #005a9e #0078d4 #c42b1c',
    dark: '#202020 #2d2d2d #161616 #1c1c1c #2d2d2d #3a3a3a #0d3a5c #3f3f3f #f3f3f3 #c8c8c8 #fff #60cdff #0078d4 #ff8a80',
  },
  mac: {
    light:
      '#f5f5f7 #fff #e8e8ed #eeeef0 #fff #f0f0f2 #d6e8fb #c7c7cc #1d1d1f #5c5c62 #fff #0055c2 #0071e3 #d70015',
    dark: '#1d1d1f #2c2c2e #000 #161617 #2c2c2e #3a3a3c #0a3a6e #3a3a3c #f5f5f7 #a1a1a6 #fff #64d2ff #0071e3 #ff6961',
  },
  pineapple: {
    light:
      '#f3f6ea #fffdf4 #e4edd4 #e8efd8 #fff #eef3df #ffe9a3 #c5d0a8 #1c2410 #4f5a38 #1c2410 #6a6f10 #e0b000 #9b2f1a',
    dark: '#142014 #1c2a18 #0c140c #0c140c #243320 #2c3c26 #3d4a18 #3a4a30 #f3f0d8 #c5cba0 #142014 #f0d060 #d4a017 #f0a090',
  },
  matrix: {
    light:
      '#eef3ee #fff #dce8dc #e4ece4 #fff #e4eee4 #c8e8c8 #b5cbb5 #0c1f0c #2c562c #041004 #0d5c0d #22a022 #8a1f1f',
    dark: '#050805 #0b140b #000 #020302 #0b140b #122012 #0d2a0d #1c3a1c #b6ffb6 #6ec86e #031003 #39ff14 #1aa31a #ff8a80',
  },
  miami: {
    light:
      '#f7eef4 #fff #eee4ec #f0e8ee #fff #f3e8f0 #ffd4ec #d4c0ce #1a1220 #5a4558 #1a1220 #b01060 #ff3d9a #9f3a3a',
    dark: '#120818 #1c1028 #0a0510 #0a0510 #1c1028 #2a1838 #3a1050 #4a3060 #ffe6f4 #d0a8c8 #1a0a18 #ff7ac8 #ff3d9a #ff8a9a',
  },
};

const THEME_ONLY: Record<Theme, Record<string, string>> = {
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

// "#abc" or "#aabbcc" as rgba() with the given opacity.
export function withAlpha(hex: string, alpha: number): string {
  let h = hex.replace('#', '');
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  const n = parseInt(h, 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

// Every theme variable for one palette and theme (an unknown palette draws
// as the default one).
export function themeVariables(paletteId: string, theme: Theme): Record<string, string> {
  const row = (ROWS[paletteId] ?? ROWS[DEFAULT_PALETTE])[theme].split(' ');
  const vars: Record<string, string> = {};
  PALETTE_VARIABLES.forEach((name, i) => (vars[name] = row[i]));
  Object.assign(vars, THEME_ONLY[theme]);
  const dark = theme === 'dark';
  vars['--grid-header-bg'] = dark ? vars['--bg-raised'] : vars['--bg-sunken'];
  vars['--grid-header-text'] = vars['--text'];
  vars['--selection-fill'] = withAlpha(vars['--accent-fill'], dark ? 0.32 : 0.28);
  vars['--chrome-translucent'] = withAlpha(vars['--bg-raised'], dark ? 0.78 : 0.82);
  vars['--focus-ring'] = `0 0 0 3px ${withAlpha(vars['--accent'], 0.45)}`;
  return vars;
}

// The page's theme sheet: written into the built page's head, so the stored
// palette draws from the first frame; installed at start-up where it is not.
export const THEME_SHEET_ID = 'tallyvane-theme-variables';

// One rule per palette and theme, keyed on the document markers.
export function themeStylesheet(): string {
  const rules: string[] = [];
  for (const p of PALETTES) {
    for (const theme of ['light', 'dark'] as Theme[]) {
      const body = Object.entries(themeVariables(p.id, theme))
        .map(([k, v]) => `  ${k}: ${v};`)
        .join('\n');
      rules.push(`html[data-palette='${p.id}'][data-theme='${theme}'] {\n${body}\n}`);
    }
  }
  return rules.join('\n');
}
