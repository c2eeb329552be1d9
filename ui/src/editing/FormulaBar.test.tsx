import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { CellInfoJson, DocumentClient } from '../engine/document';
import { FormulaBar, type FormulaBarProps } from './FormulaBar';

afterEach(cleanup);

const doc = { scan: () => [] } as unknown as DocumentClient;

function info(note: string): CellInfoJson {
  return {
    ref: 'A1',
    display: '=NOSUCHFN(2)+1',
    editText: '=NOSUCHFN(2)+1',
    formatted: '42',
    formula: 'NOSUCHFN(2)+1',
    value: 42,
    note,
  };
}

function bar(props: Partial<FormulaBarProps>) {
  const noop = () => {};
  return render(
    <FormulaBar
      doc={doc}
      address="A1"
      info={null}
      editing={false}
      editOrigin="grid"
      text=""
      caret={0}
      pointing={false}
      dark={false}
      onStartEdit={noop}
      onChange={noop}
      onCommit={noop}
      onCancel={noop}
      onBlurWhilePointing={noop}
      {...props}
    />,
  );
}

describe('FormulaBar cell note', () => {
  it.each([
    ['a value kept from the file', 'not recalculated: NOSUCHFN is not supported', false, true],
    ['a computed value', '', false, false],
    ['while editing', 'not recalculated: NOSUCHFN is not supported', true, false],
  ])('%s', (_what, note, editing, shown) => {
    bar({ info: info(note), editing, text: '=NOSUCHFN(2)+1' });
    const el = screen.queryByTestId('cell-note');
    if (shown) expect(el?.textContent).toBe(note);
    else expect(el).toBeNull();
  });
});
