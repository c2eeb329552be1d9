// The icons of conditional-format icon sets, as Excel draws them: which
// shape and colour each position of a set has (0 is the icon for the lowest
// values). Plain data for GridCell to draw as SVG.

export type IconShape =
  | 'arrow-up'
  | 'arrow-up-right'
  | 'arrow-right'
  | 'arrow-down-right'
  | 'arrow-down'
  | 'circle'
  | 'flag'
  | 'diamond'
  | 'triangle'
  | 'cross'
  | 'exclaim'
  | 'check'
  | 'bars'
  | 'quarters';

export interface IconLook {
  shape: IconShape;
  // 'ink' is the appearance's own dark (light theme) or light (dark theme) grey.
  color: string;
  // Bars and quarters: how many of the set's steps are filled.
  level?: number;
}

const RED = '#E5484D';
const YELLOW = '#F2B02C';
const GREEN = '#30A46C';
const GREY = '#8C8C8C';
const INK = 'ink';

const ARROWS: Record<number, IconShape[]> = {
  3: ['arrow-down', 'arrow-right', 'arrow-up'],
  4: ['arrow-down', 'arrow-down-right', 'arrow-up-right', 'arrow-up'],
  5: ['arrow-down', 'arrow-down-right', 'arrow-right', 'arrow-up-right', 'arrow-up'],
};
const ARROW_COLORS: Record<number, string[]> = {
  3: [RED, YELLOW, GREEN],
  4: [RED, YELLOW, YELLOW, GREEN],
  5: [RED, YELLOW, YELLOW, YELLOW, GREEN],
};

export function iconCount(set: string): number {
  const n = Number(set[0]);
  return n >= 3 && n <= 5 ? n : 3;
}

export function iconLook(set: string, index: number): IconLook {
  const n = iconCount(set);
  const i = Math.max(0, Math.min(n - 1, index));
  const name = set.slice(1);
  switch (name) {
    case 'Arrows':
      return { shape: ARROWS[n][i], color: ARROW_COLORS[n][i] };
    case 'ArrowsGray':
      return { shape: ARROWS[n][i], color: GREY };
    case 'Flags':
      return { shape: 'flag', color: [RED, YELLOW, GREEN][i] };
    case 'Signs':
      return { shape: (['diamond', 'triangle', 'circle'] as IconShape[])[i], color: [RED, YELLOW, GREEN][i] };
    case 'Symbols':
    case 'Symbols2':
      return { shape: (['cross', 'exclaim', 'check'] as IconShape[])[i], color: [RED, YELLOW, GREEN][i] };
    case 'RedToBlack':
      return { shape: 'circle', color: [INK, GREY, '#E8A0A0', RED][i] };
    case 'TrafficLights':
      // The four-light set starts with black.
      return { shape: 'circle', color: [INK, RED, YELLOW, GREEN][i] };
    case 'Rating':
      return { shape: 'bars', color: '#3E7BD6', level: n === 4 ? i + 1 : i };
    case 'Quarters':
      return { shape: 'quarters', color: INK, level: i };
    default:
      // 3TrafficLights1, 3TrafficLights2 and any set not known.
      return { shape: 'circle', color: [RED, YELLOW, GREEN][i] };
  }
}

// The colour to draw: the ink follows the appearance.
export function iconColor(look: IconLook, dark: boolean): string {
  if (look.color !== INK) return look.color;
  return dark ? '#D6D6D6' : '#3A3A3A';
}

// A data bar's background: a gradient from the colour to the cell's own
// background (so a faded end never glares in the dark appearance), or the
// solid colour.
export function dataBarBackground(color: string, gradient: boolean, dark: boolean): string {
  if (!gradient) return color;
  return `linear-gradient(to right, ${color}, ${dark ? 'rgba(28, 30, 34, 0.2)' : '#FFFFFF'})`;
}
