// Which keys a focused control keeps from the window's key map.
import { describe, expect, it } from 'vitest';
import { controlOwnsKey } from './AppShell';

function element(html: string, select: string): Element {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host.querySelector(select)!;
}

const plain = { ctrlKey: false, metaKey: false, altKey: false };

describe('controlOwnsKey', () => {
  it.each([
    ['<button>B</button>', 'button', 'Enter', plain, true],
    ['<button>B</button>', 'button', ' ', plain, true],
    ['<button>B</button>', 'button', 'ArrowDown', plain, false],
    ['<button>B</button>', 'button', 'b', { ...plain, ctrlKey: true }, false],
    ['<div role="listbox" tabindex="-1"></div>', 'div', 'ArrowDown', plain, true],
    ['<div role="listbox"><div role="option">x</div></div>', '[role=option]', 'Escape', plain, true],
    ['<div role="listbox" tabindex="-1"></div>', 'div', 'z', plain, false],
    ['<div role="menu"><button>x</button></div>', 'button', 'ArrowUp', plain, true],
    ['<div role="listbox" tabindex="-1"></div>', 'div', 'Enter', { ...plain, ctrlKey: true }, false],
    ['<div class="grid" tabindex="0"></div>', 'div', 'Enter', plain, false],
    [
      '<div role="menu"><div role="menuitem" tabindex="-1"></div></div>',
      '[role=menuitem]',
      'ArrowRight',
      plain,
      true,
    ],
    ['<div role="tablist"><button role="tab">Home</button></div>', 'button', 'ArrowRight', plain, true],
    ['<div role="tablist"><button role="tab">Home</button></div>', 'button', 'ArrowDown', plain, false],
    ['<input type="checkbox">', 'input', ' ', plain, true],
    ['<input type="checkbox">', 'input', 'ArrowDown', plain, false],
    ['<input type="range">', 'input', 'ArrowLeft', plain, true],
    ['<input type="range">', 'input', 'a', plain, false],
    ['<button>B</button>', 'button', 'Tab', plain, true],
    ['<button aria-haspopup="listbox">Font</button>', 'button', 'ArrowDown', plain, true],
    ['<button aria-haspopup="menu">Fill</button>', 'button', 'ArrowLeft', plain, false],
    ['<input type="checkbox">', 'input', 'Tab', plain, true],
    ['<div class="grid" tabindex="0"></div>', 'div', 'Tab', plain, false],
  ])('%s %j', (html, select, key, mods, expected) => {
    expect(controlOwnsKey(element(html, select), { key, ...mods })).toBe(expected);
  });

  it('leaves keys alone when nothing is focused', () => {
    expect(controlOwnsKey(null, { key: 'Enter', ...plain })).toBe(false);
  });
});
