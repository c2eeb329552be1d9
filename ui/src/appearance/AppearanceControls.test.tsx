// The title bar's toggle and palette picker, driven as a user would: by
// pointer and by keyboard, through the window's commands.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { runCommand } from '../commands/table';
import { DocumentStore } from '../shell/store';
import { AppearanceStore } from './appearance';
import { AppearanceControls } from './AppearanceControls';
import { listKey } from './listKeys';
import { memoryStorage, noHost } from './testEnv';

afterEach(cleanup);

function setup() {
  const storage = memoryStorage();
  const map = storage.map;
  const root = document.createElement('html');
  const appearance = new AppearanceStore({ root, storage, media: null });
  const store = new DocumentStore(noHost, null, appearance);
  const ctx = { store, openNewWindow: () => {} };
  render(<AppearanceControls appearance={appearance} run={(id, arg) => runCommand(ctx, id, arg)} />);
  return { map, root };
}

describe('listKey', () => {
  it.each([
    ['ArrowDown', 0, 7, { kind: 'move', index: 1 }],
    ['ArrowDown', 6, 7, { kind: 'move', index: 0 }],
    ['ArrowUp', 0, 7, { kind: 'move', index: 6 }],
    ['Home', 4, 7, { kind: 'move', index: 0 }],
    ['End', 1, 7, { kind: 'move', index: 6 }],
    ['Enter', 3, 7, { kind: 'choose', index: 3 }],
    [' ', 2, 7, { kind: 'choose', index: 2 }],
    ['Escape', 2, 7, { kind: 'close' }],
    ['Tab', 2, 7, { kind: 'close' }],
    ['a', 2, 7, { kind: 'none' }],
    ['ArrowDown', 0, 0, { kind: 'none' }],
  ])('%j at %i of %i', (key, index, count, expected) => {
    expect(listKey(key, index, count)).toEqual(expected);
  });
});

describe('appearance toggle', () => {
  it('marks the current choice pressed and switches on click', () => {
    const { map, root } = setup();
    const system = screen.getByRole('button', { name: 'System' });
    expect(system.getAttribute('aria-pressed')).toBe('true');
    expect(system.className).toContain('is-active');
    fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    expect(screen.getByRole('button', { name: 'Dark' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'System' }).getAttribute('aria-pressed')).toBe('false');
    expect(root.dataset.theme).toBe('dark');
    expect(map.get('tallyvane.appearance')).toBe('dark');
  });
});

describe('palette picker', () => {
  it('opens a list, chooses by pointer and shows the new palette', () => {
    const { map, root } = setup();
    const button = screen.getByRole('button', { name: 'Theme: Talvora' });
    expect(button.getAttribute('title')).toBe('Color theme');
    expect(button.getAttribute('aria-haspopup')).toBe('listbox');
    fireEvent.click(button);
    const list = screen.getByRole('listbox', { name: 'Color theme' });
    const options = screen.getAllByRole('option').map((o) => o.textContent);
    expect(options).toEqual(['Talvora', 'Warm', 'Windows', 'Mac', 'Pineapple', 'Matrix', 'Miami']);
    expect(screen.getByRole('option', { name: 'Talvora' }).getAttribute('aria-selected')).toBe('true');
    expect(list).toBeTruthy();
    fireEvent.click(screen.getByRole('option', { name: 'Matrix' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(root.dataset.palette).toBe('matrix');
    expect(map.get('tallyvane.palette')).toBe('matrix');
    expect(screen.getByRole('button', { name: 'Theme: Matrix' })).toBeTruthy();
  });

  it('is used by keyboard: arrows move, Enter chooses, Escape closes without choosing', () => {
    const { map, root } = setup();
    const button = screen.getByRole('button', { name: 'Theme: Talvora' });
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    let list = screen.getByRole('listbox');
    expect(document.activeElement).toBe(list);
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(map.has('tallyvane.palette')).toBe(false);

    fireEvent.keyDown(button, { key: 'ArrowDown' });
    list = screen.getByRole('listbox');
    fireEvent.keyDown(list, { key: 'End' });
    fireEvent.keyDown(list, { key: 'ArrowUp' });
    expect(list.getAttribute('aria-activedescendant')).toBe('palette-option-matrix');
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(root.dataset.palette).toBe('matrix');
    expect(map.get('tallyvane.palette')).toBe('matrix');
  });
});
