import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { OpenRecentDialog, parseRecentList } from './OpenRecentDialog';

afterEach(cleanup);

describe('parseRecentList', () => {
  it.each([
    ['not a list', null, []],
    ['an object', { path: '/a.xlsx', name: 'a.xlsx' }, []],
    [
      'good entries in order',
      [
        { path: '/b.xlsx', name: 'b.xlsx' },
        { path: '/a.xlsx', name: 'a.xlsx' },
      ],
      [
        { path: '/b.xlsx', name: 'b.xlsx' },
        { path: '/a.xlsx', name: 'a.xlsx' },
      ],
    ],
    ['entries without a path are dropped', [{ name: 'x' }, 7, null, { path: '' }], []],
    ['a missing name shows the path', [{ path: '/c.xlsx' }], [{ path: '/c.xlsx', name: '/c.xlsx' }]],
  ])('%s', (_what, raw, expected) => {
    expect(parseRecentList(raw)).toEqual(expected);
  });
});

describe('OpenRecentDialog', () => {
  it('says so when there is nothing to show', () => {
    render(<OpenRecentDialog entries={[]} onOpen={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByRole('heading').textContent).toBe('Open Recent');
    expect(screen.getByText('No recent files yet.')).toBeTruthy();
    expect(screen.queryByTestId('recent-dialog-list')).toBeNull();
  });

  it('opens the entry clicked, by its name, with the path shown below', () => {
    const onOpen = vi.fn();
    const entries = [
      { path: '/files/q1.xlsx', name: 'Q1 budget.xlsx' },
      { path: '/files/q2.xlsx', name: 'q2.xlsx' },
    ];
    render(<OpenRecentDialog entries={entries} onOpen={onOpen} onClose={vi.fn()} />);
    const paths = [...document.querySelectorAll('.recent-path')].map((e) => e.textContent);
    expect(paths).toEqual(['/files/q1.xlsx', '/files/q2.xlsx']);
    fireEvent.click(screen.getByRole('button', { name: 'q2.xlsx' }));
    expect(onOpen).toHaveBeenCalledWith(entries[1]);
  });

  it('closes from the button and the backdrop, not from inside the frame', () => {
    const onClose = vi.fn();
    render(<OpenRecentDialog entries={[]} onOpen={vi.fn()} onClose={onClose} />);
    fireEvent.mouseDown(screen.getByTestId('recent-dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('recent-backdrop'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
