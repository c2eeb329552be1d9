// A number whose text is wider than its cell never shows a different number:
// in General format it first gives up digits (rounding, then scientific
// notation), as Excel does; otherwise, or when even that does not fit, the
// cell shows a row of "#".

export interface FitOptions {
  // The text the number format produced.
  text: string;
  value: number;
  // The cell's format is General.
  general: boolean;
  // Pixels available for the text.
  room: number;
  // Width in pixels of a text in the cell's font.
  measure: (s: string) => number;
}

function significantDigits(s: string): number {
  const mantissa = s.replace(/^-/, '').split('E')[0].replace('.', '').replace(/^0+/, '');
  return mantissa.replace(/0+$/, '').length || (mantissa.length ? 1 : 0);
}

function fixed(value: number, decimals: number): string {
  let s = value.toFixed(decimals);
  if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
  return s === '-0' ? '0' : s;
}

function scientific(value: number, decimals: number): string {
  const [m, e] = value.toExponential(decimals).split('e');
  const mantissa = m.includes('.') ? m.replace(/0+$/, '').replace(/\.$/, '') : m;
  const exp = Number(e);
  return `${mantissa}E${exp < 0 ? '-' : '+'}${String(Math.abs(exp)).padStart(2, '0')}`;
}

// The shorter General texts of a number, longest first: rounded decimals
// that keep the first significant digit, then scientific notation.
export function generalCandidates(value: number): string[] {
  const out: string[] = [];
  if (!Number.isFinite(value)) return out;
  for (let d = 9; d >= 0; d--) {
    // Rounding may drop digits but never the first significant one.
    if (value !== 0 && Math.abs(value) < 10 ** -d) continue;
    const s = fixed(value, d);
    if (!out.includes(s)) out.push(s);
  }
  if (value !== 0) {
    for (let d = 5; d >= 0; d--) {
      const s = scientific(value, d);
      if (!out.includes(s)) out.push(s);
    }
  }
  return out;
}

export function fitNumber(o: FitOptions): string {
  if (o.measure(o.text) <= o.room) return o.text;
  if (o.general) {
    let best: string | null = null;
    let bestDigits = -1;
    for (const s of generalCandidates(o.value)) {
      if (o.measure(s) > o.room) continue;
      const digits = significantDigits(s);
      // Decimals come first, so a tie keeps the plain form.
      if (digits > bestDigits) {
        best = s;
        bestDigits = digits;
      }
    }
    if (best !== null) return best;
  }
  const hash = o.measure('#');
  return hash > 0 ? '#'.repeat(Math.max(0, Math.floor(o.room / hash))) : '#';
}

// Text widths in a cell's font, measured by the page's own text metrics when
// it has them; otherwise an estimate from the font size.
let measureContext: CanvasRenderingContext2D | null | undefined;

function context(): CanvasRenderingContext2D | null {
  if (measureContext !== undefined) return measureContext;
  measureContext = null;
  const jsdom = typeof navigator !== 'undefined' && /jsdom/i.test(navigator.userAgent);
  if (!jsdom && typeof document !== 'undefined') {
    try {
      measureContext = document.createElement('canvas').getContext('2d');
    } catch {
      measureContext = null;
    }
  }
  return measureContext;
}

const widthCache = new Map<string, number>();
let measureFont = '';

export function measureCellText(font: string, fontPx: number, text: string): number {
  const key = `${font}\u0000${text}`;
  const known = widthCache.get(key);
  if (known !== undefined) return known;
  const ctx = context();
  let width: number;
  if (ctx) {
    // Setting the font parses it: only when it changes.
    if (font !== measureFont) {
      ctx.font = font;
      measureFont = font;
    }
    width = ctx.measureText(text).width;
  } else {
    // Digits and the usual separators of a proportional face are about
    // 0.55 em wide.
    width = text.length * fontPx * 0.55;
  }
  if (widthCache.size > 20000) widthCache.clear();
  widthCache.set(key, width);
  return width;
}
