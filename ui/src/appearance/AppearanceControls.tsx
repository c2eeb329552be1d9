// The title bar's appearance toggle and palette picker. Both run the
// window's commands; what they show comes from the appearance store.
import { useRef, useState, useSyncExternalStore } from 'react';
import { FloatingMenu } from '../ribbon/FloatingMenu';
import type { AppearanceStore } from './appearance';
import { listKey } from './listKeys';
import { PALETTES, paletteById } from './themes';
import type { Palette } from './themes';

export interface AppearanceControlsProps {
  appearance: AppearanceStore;
  run(command: string, arg?: unknown): boolean;
}

const CHOICES = [
  { id: 'light', label: 'Light' },
  { id: 'dark', label: 'Dark' },
  { id: 'system', label: 'System' },
] as const;

export function PaletteSwatch({ palette }: { palette: Palette }) {
  return (
    <span className="palette-swatch" aria-hidden="true">
      {palette.swatches.map((c, i) => (
        <span key={i} style={{ background: c }} />
      ))}
    </span>
  );
}

export function AppearanceControls({ appearance, run }: AppearanceControlsProps) {
  const state = useSyncExternalStore(appearance.subscribe, appearance.getSnapshot);
  return (
    <>
      <div className="appearance-toggle" role="group" aria-label="Appearance" data-testid="appearance-toggle">
        {CHOICES.map((c) => {
          const active = state.appearance === c.id;
          return (
            <button
              key={c.id}
              type="button"
              className={active ? 'appearance-btn is-active' : 'appearance-btn'}
              aria-pressed={active}
              data-testid={`appearance-${c.id}`}
              onClick={() => run(`appearance-${c.id}`)}
            >
              {c.label}
            </button>
          );
        })}
      </div>
      <PalettePicker current={state.palette} choose={(id) => run('palette', id)} />
    </>
  );
}

function PalettePicker({ current, choose }: { current: string; choose(id: string): void }) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const palette = paletteById(current);

  const openMenu = () => {
    setHighlight(
      Math.max(
        0,
        PALETTES.findIndex((p) => p.id === current),
      ),
    );
    setOpen(true);
  };
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const pick = (id: string) => {
    choose(id);
    close();
  };

  return (
    <div className="palette-picker" data-testid="palette-picker">
      <button
        ref={button}
        type="button"
        className="palette-picker-btn"
        title="Color theme"
        aria-label={`Theme: ${palette.label}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid="palette-picker-btn"
        onClick={() => (open ? close() : openMenu())}
        onKeyDown={(e) => {
          if (!open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            openMenu();
          }
        }}
      >
        <PaletteSwatch palette={palette} />
        <span className="palette-picker-label">{palette.label}</span>
      </button>
      {open && (
        <FloatingMenu
          anchor={button}
          className="palette-menu"
          role="listbox"
          label="Color theme"
          align="end"
          activeDescendant={`palette-option-${PALETTES[highlight].id}`}
          testId="palette-menu"
          onClose={close}
          onKeyDown={(e) => {
            const r = listKey(e.key, highlight, PALETTES.length);
            if (r.kind === 'none') return;
            e.preventDefault();
            if (r.kind === 'move') setHighlight(r.index);
            else if (r.kind === 'choose') pick(PALETTES[r.index].id);
            else close();
          }}
        >
          {PALETTES.map((p, i) => {
            const active = p.id === current;
            const cls = ['palette-option', active && 'is-active', i === highlight && 'is-highlighted'];
            return (
              <div
                key={p.id}
                id={`palette-option-${p.id}`}
                role="option"
                aria-selected={active}
                className={cls.filter(Boolean).join(' ')}
                data-testid={`palette-option-${p.id}`}
                onMouseEnter={() => setHighlight(i)}
                onClick={() => pick(p.id)}
              >
                <PaletteSwatch palette={p} />
                <span>{p.label}</span>
              </div>
            );
          })}
        </FloatingMenu>
      )}
    </div>
  );
}
