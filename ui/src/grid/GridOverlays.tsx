// What the grid draws over its cells: the outlines of the references of the
// formula being edited or shown, the selection boxes, the fill and pointing
// previews, the fill handle and the freeze lines.
import type { CSSProperties, ReactNode } from 'react';
import type { ScannedRef } from '../engine/document';
import { refColor } from '../editing/completion';
import type { Drag } from './drag';
import { normalize, primaryRange, rectBetween } from './selection';
import type { RangeRect, Selection } from './selection';

export interface GridOverlaysProps {
  colOff: Float64Array;
  rowOff: Float64Array;
  maxRow: number;
  maxCol: number;
  sheet: string;
  freezeRow: number;
  freezeCol: number;
  scrollX: number;
  scrollY: number;
  totalW: number;
  totalH: number;
  dark: boolean;
  refs: ScannedRef[];
  selected: Selection;
  drag: Drag | null;
  editing: boolean;
  onFillStart(source: RangeRect): void;
}

export function GridOverlays(p: GridOverlaysProps) {
  const { colOff, rowOff, maxRow, maxCol, selected, drag } = p;
  // A range's box in the cells' coordinates; none when it is outside the view.
  const rectBox = (r: RangeRect): CSSProperties | null => {
    const n = normalize(r);
    const r2 = Math.min(n.r2, maxRow);
    const c2 = Math.min(n.c2, maxCol);
    if (n.r1 > maxRow || n.c1 > maxCol) return null;
    const left = colOff[n.c1 - 1];
    const top = rowOff[n.r1 - 1];
    const width = colOff[c2] - left;
    const height = rowOff[r2] - top;
    if (width <= 0 || height <= 0) return null;
    return { left, top, width, height };
  };

  const out: ReactNode[] = [];
  p.refs.forEach((ref, i) => {
    if (ref.external) return;
    if (ref.sheet && ref.sheet.toLowerCase() !== p.sheet.toLowerCase()) return;
    if (ref.r1 > maxRow || ref.c1 > maxCol) return;
    const box = rectBox(ref);
    if (!box) return;
    const color = refColor(i, false, p.dark);
    out.push(
      <div
        key={`ref-${i}`}
        className="formula-ref-range"
        data-testid={`formula-ref-range-${i}`}
        style={{ ...box, border: `2px solid ${color.border}`, background: color.tint }}
      />,
    );
  });
  selected.ranges.forEach((range, i) => {
    const box = rectBox(range);
    if (!box) return;
    const primary = i === selected.ranges.length - 1;
    out.push(
      <div
        key={`sel-${i}`}
        className={primary ? 'selection-box primary' : 'selection-box'}
        data-testid={primary ? 'selection-box' : `selection-box-${i}`}
        style={box}
      />,
    );
  });
  if (drag?.kind === 'fill') {
    const box = rectBox(drag.current);
    if (box) out.push(<div key="fill-preview" className="fill-preview" style={box} />);
  }
  if (drag?.kind === 'point') {
    const box = rectBox(rectBetween(drag.start, drag.end));
    if (box) out.push(<div key="point-preview" className="point-preview" style={box} />);
  }
  if (!p.editing) {
    const range = primaryRange(selected);
    const box = rectBox(range);
    if (box) {
      out.push(
        <div
          key="fill-handle"
          className="fill-handle"
          data-testid="fill-handle"
          style={{
            left: (box.left as number) + (box.width as number) - 4,
            top: (box.top as number) + (box.height as number) - 4,
          }}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.stopPropagation();
            p.onFillStart(range);
          }}
        />,
      );
    }
  }
  if (p.freezeCol > 0) {
    out.push(
      <div
        key="fv"
        className="freeze-line-v"
        style={{ left: colOff[p.freezeCol] + p.scrollX - 1, top: 0, height: p.totalH }}
      />,
    );
  }
  if (p.freezeRow > 0) {
    out.push(
      <div
        key="fh"
        className="freeze-line-h"
        style={{ top: rowOff[p.freezeRow] + p.scrollY - 1, left: 0, width: p.totalW }}
      />,
    );
  }
  return <>{out}</>;
}
