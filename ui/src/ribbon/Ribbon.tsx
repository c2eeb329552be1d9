// The ribbon: tabs over groups of controls. It binds only: each control runs
// a command of the command table and shows what the document store holds
// (the active cell's displayed style, the sheet's settings, the view state).
import { memo, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import type { DocumentStore, DocState } from '../shell/store';
import { commandState, findCommand } from '../commands/table';
import { sameJson } from '../engine/document';
import { listKey } from '../appearance/listKeys';
import { FloatingMenu } from './FloatingMenu';
import './ribbon.css';
import { gridKey } from './gridKeys';
import { ZoomSlider } from '../shell/ZoomSlider';
import {
  CLEAR_CHOICES,
  CUSTOM_FORMAT,
  FUNCTIONS,
  TABS,
  groupsOf,
  numberFormatChoice,
  ribbonInputs,
  sizeOptions,
} from './model';
import type {
  ActionSelect,
  ButtonControl,
  Choice,
  Control,
  NumberFormatPreset,
  RibbonInputs,
  TabName,
} from './model';

export interface FormatChoices {
  fontNameChoices: string[];
  fontSizeChoices: number[];
  fontColorSwatches: string[];
  fillSwatches: (string | null)[];
  borderPresets: { id: string; label: string }[];
  cellStylePresets: string[];
  quickRuleChoices: Choice[];
  numberFormatPresets: NumberFormatPreset[];
}

const NO_CHOICES: FormatChoices = {
  fontNameChoices: [],
  fontSizeChoices: [],
  fontColorSwatches: [],
  fillSwatches: [],
  borderPresets: [],
  cellStylePresets: [],
  quickRuleChoices: [],
  numberFormatPresets: [],
};

type Run = (id: string, arg?: unknown) => boolean;
type OpenMenu = 'font-list' | 'font' | 'fill' | null;

export interface RibbonProps {
  state: DocState;
  store: DocumentStore;
  run: Run;
}

export function Ribbon({ state, store, run }: RibbonProps) {
  const [tab, setTab] = useState<TabName>('Home');
  const client = store.client;
  // The engine's vocabulary lists; the same for every workbook.
  const choices = useMemo(
    () => (client ? (store.query<FormatChoices>({ op: 'formatChoices' }) ?? NO_CHOICES) : NO_CHOICES),
    [client, store],
  );
  const cmd = commandState(state);
  // One digit per command of the tab: the view redraws when one changes.
  const enabledKey = [...new Set(groupsOf(tab).flatMap(commandsOf))]
    .map((id) => (findCommand(id)?.enabled(cmd) ? 1 : 0))
    .join('');
  const inputs = ribbonInputs(state);
  return (
    <RibbonView
      tab={tab}
      setTab={setTab}
      choices={choices}
      inputs={inputs}
      style={inputs.style}
      enabledKey={enabledKey}
      state={state}
      run={run}
    />
  );
}

// The commands a group's controls may run (for the enabled states).
function commandsOf(group: { controls: Control[] }): string[] {
  return group.controls.flatMap((c) => {
    switch (c.kind) {
      case 'button':
      case 'check':
        return [c.command];
      case 'action-select':
        return [c.enabledBy];
      case 'font':
        return ['font'];
      case 'font-size':
        return ['font-size'];
      case 'font-color':
        return ['font-color'];
      case 'fill-color':
        return ['fill-color'];
      case 'number-format':
        return ['num-fmt'];
      case 'zoom':
        return ['zoom'];
    }
  });
}

interface ViewProps {
  tab: TabName;
  setTab(tab: TabName): void;
  choices: FormatChoices;
  inputs: RibbonInputs;
  style: RibbonInputs['style'];
  // Changes whenever a control's enabled state does.
  enabledKey: string;
  state: DocState;
  run: Run;
}

// Redrawn only when what the ribbon shows changes, not on every store change.
const RibbonView = memo(
  function RibbonView({ tab, setTab, choices, inputs, state, run }: ViewProps) {
    const [open, setOpen] = useState<OpenMenu>(null);
    const cmd = commandState(state);
    const enabled = (id: string) => findCommand(id)?.enabled(cmd) ?? false;
    const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);

    const onTabKey = (e: KeyboardEvent<HTMLButtonElement>, i: number) => {
      const next =
        e.key === 'ArrowRight'
          ? (i + 1) % TABS.length
          : e.key === 'ArrowLeft'
            ? (i - 1 + TABS.length) % TABS.length
            : e.key === 'Home'
              ? 0
              : e.key === 'End'
                ? TABS.length - 1
                : -1;
      if (next < 0) return;
      e.preventDefault();
      setTab(TABS[next]);
      tabRefs.current[next]?.focus();
    };

    const control = (c: Control, i: number) => {
      switch (c.kind) {
        case 'button':
          return <RibbonButton key={i} c={c} inputs={inputs} enabled={enabled(c.command)} run={run} />;
        case 'check':
          return (
            <label key={i} className="ribbon-check" data-testid={`rcheck-${c.key}`}>
              <input
                type="checkbox"
                checked={c.checked(inputs)}
                disabled={!enabled(c.command)}
                onChange={() => run(c.command)}
              />
              {c.label}
            </label>
          );
        case 'action-select':
          return <ActionDropDown key={i} c={c} choices={choices} enabled={enabled} run={run} />;
        case 'font':
          return (
            <FontControl
              key={i}
              fonts={choices.fontNameChoices}
              current={inputs.style?.fontName ?? null}
              enabled={enabled('font')}
              open={open === 'font-list'}
              setOpen={(o) => setOpen(o ? 'font-list' : null)}
              choose={(name) => run('font', name)}
            />
          );
        case 'font-size': {
          const size = inputs.style?.fontSize ?? null;
          const sizes = sizeOptions(size, choices.fontSizeChoices);
          return (
            <select
              key={i}
              className="ribbon-select size-select"
              aria-label="Font size"
              title="Font size"
              data-testid="ribbon-font-size"
              disabled={!enabled('font-size')}
              value={size === null ? '' : String(size)}
              onChange={(e) => run('font-size', Number(e.target.value))}
            >
              {size === null && <option value="" disabled />}
              {sizes.map((n) => (
                <option key={n} value={String(n)}>
                  {n}
                </option>
              ))}
            </select>
          );
        }
        case 'font-color':
        case 'fill-color': {
          const which = c.kind === 'font-color' ? 'font' : 'fill';
          return (
            <ColorControl
              key={i}
              which={which}
              swatches={which === 'font' ? choices.fontColorSwatches : choices.fillSwatches}
              current={
                which === 'font' ? (inputs.style?.fontColor ?? '#000000') : (inputs.style?.fill ?? null)
              }
              enabled={enabled(c.kind)}
              open={open === which}
              setOpen={(o) => setOpen(o ? which : null)}
              choose={(color) => run(c.kind, color)}
            />
          );
        }
        case 'number-format': {
          const presets = choices.numberFormatPresets;
          const value = numberFormatChoice(inputs.style?.numFmt ?? null, presets);
          return (
            <select
              key={i}
              className="ribbon-select numfmt-select"
              aria-label="Number format"
              title="Number format"
              data-testid="ribbon-number-format"
              disabled={!enabled('num-fmt')}
              value={value}
              onChange={(e) => {
                const v = e.target.value;
                if (v === CUSTOM_FORMAT) run('num-fmt-custom');
                else {
                  const p = presets.find((x) => x.id === v);
                  if (p) run('num-fmt', { fmt: p.fmt, fmtId: p.fmtId });
                }
              }}
            >
              {presets.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.label}
                </option>
              ))}
              <option value={CUSTOM_FORMAT}>Custom</option>
            </select>
          );
        }
        case 'zoom':
          return (
            <span key={i} className="ribbon-zoom">
              <ZoomSlider
                zoom={inputs.zoom}
                testIdPrefix="ribbon-"
                disabled={!enabled('zoom')}
                onZoom={(z) => run('zoom', z)}
              />
            </span>
          );
      }
    };

    return (
      <nav className="ribbon" data-testid="ribbon" aria-label="Ribbon">
        <div className="ribbon-tabs" role="tablist" aria-label="Ribbon tabs">
          {TABS.map((t, i) => (
            <button
              key={t}
              ref={(el) => {
                tabRefs.current[i] = el;
              }}
              type="button"
              role="tab"
              aria-selected={t === tab}
              tabIndex={t === tab ? 0 : -1}
              className={t === tab ? 'ribbon-tab active' : 'ribbon-tab'}
              data-testid={`ribbon-tab-${t.toLowerCase().replace(' ', '-')}`}
              onClick={() => setTab(t)}
              onKeyDown={(e) => onTabKey(e, i)}
            >
              {t}
            </button>
          ))}
        </div>
        <div className="ribbon-body" role="tabpanel" aria-label={tab} data-testid="ribbon-body">
          {groupsOf(tab).map((g) => (
            <div key={g.label} className="ribbon-group" role="group" aria-label={g.label}>
              <div className="ribbon-controls">{g.controls.map(control)}</div>
              <div className="ribbon-group-label" aria-hidden="true">
                {g.label}
              </div>
            </div>
          ))}
        </div>
      </nav>
    );
  },
  (a, b) =>
    a.tab === b.tab &&
    a.choices === b.choices &&
    a.enabledKey === b.enabledKey &&
    sameJson(a.style, b.style) &&
    a.inputs.gridlines === b.inputs.gridlines &&
    a.inputs.zoom === b.inputs.zoom &&
    a.inputs.painter === b.inputs.painter &&
    a.inputs.bandedRows === b.inputs.bandedRows &&
    a.inputs.hasColorScale === b.inputs.hasColorScale &&
    a.run === b.run,
);

function RibbonButton({
  c,
  inputs,
  enabled,
  run,
}: {
  c: ButtonControl;
  inputs: RibbonInputs;
  enabled: boolean;
  run: Run;
}) {
  const pressed = c.pressed ? c.pressed(inputs) : undefined;
  return (
    <button
      type="button"
      className={pressed ? 'rbtn on' : 'rbtn'}
      aria-label={c.label}
      aria-pressed={pressed}
      title={c.tooltip}
      disabled={!enabled}
      data-testid={`rbtn-${c.key}`}
      // A click leaves the keyboard focus where it was (the grid), as a
      // toolbar does; Tab still reaches the button.
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => run(c.command, c.arg)}
    >
      <span className={c.faceClass}>{c.face}</span>
    </button>
  );
}

function selectOptions(c: ActionSelect, choices: FormatChoices): Choice[] {
  switch (c.options) {
    case 'borders':
      return choices.borderPresets.map((b) => ({ value: b.id, label: b.label }));
    case 'cellStyles':
      return choices.cellStylePresets.map((n) => ({ value: n, label: n }));
    case 'quickRules':
      return choices.quickRuleChoices;
    case 'functions':
      return FUNCTIONS.map((n) => ({ value: n, label: n }));
    case 'clear':
      return CLEAR_CHOICES;
  }
}

// A drop-down that runs its choice and returns to its placeholder, so the
// same entry can be chosen again.
function ActionDropDown({
  c,
  choices,
  enabled,
  run,
}: {
  c: ActionSelect;
  choices: FormatChoices;
  enabled(id: string): boolean;
  run: Run;
}) {
  const options = selectOptions(c, choices);
  return (
    <select
      className="ribbon-select"
      aria-label={c.placeholder}
      title={c.placeholder}
      data-testid={`ribbon-${c.key}`}
      disabled={!enabled(c.enabledBy)}
      value=""
      onChange={(e) => {
        const target = c.command(e.target.value);
        e.target.value = '';
        run(target.id, target.arg);
      }}
    >
      <option value="" disabled>
        {c.placeholder}
      </option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

function FontControl({
  fonts,
  current,
  enabled,
  open,
  setOpen,
  choose,
}: {
  fonts: string[];
  current: string | null;
  enabled: boolean;
  open: boolean;
  setOpen(open: boolean): void;
  choose(name: string): void;
}) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [highlight, setHighlight] = useState(0);
  const close = () => {
    setOpen(false);
    anchor.current?.focus();
  };
  const openList = () => {
    setHighlight(Math.max(0, current ? fonts.indexOf(current) : 0));
    setOpen(true);
  };
  const pick = (name: string) => {
    choose(name);
    close();
  };
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="rbtn font-btn"
        aria-label="Font"
        aria-haspopup="listbox"
        aria-expanded={open}
        title="Font"
        disabled={!enabled}
        data-testid="ribbon-font"
        onClick={() => (open ? close() : openList())}
        onKeyDown={(e) => {
          if (!open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            openList();
          }
        }}
      >
        <span style={current ? { fontFamily: current } : undefined}>{current ?? ''}</span>
      </button>
      {open && (
        <FloatingMenu
          anchor={anchor}
          className="combo-menu"
          role="listbox"
          label="Font"
          testId="font-menu"
          activeDescendant={fonts[highlight] ? `font-option-${highlight}` : undefined}
          onClose={close}
          onKeyDown={(e) => {
            const r = listKey(e.key, highlight, fonts.length);
            if (r.kind === 'none') return;
            e.preventDefault();
            if (r.kind === 'move') setHighlight(r.index);
            else if (r.kind === 'choose') pick(fonts[r.index]);
            else close();
          }}
        >
          {fonts.map((f, i) => (
            <div
              key={f}
              id={`font-option-${i}`}
              role="option"
              aria-selected={f === current}
              className={i === highlight ? 'combo-option is-highlighted' : 'combo-option'}
              style={{ fontFamily: f }}
              data-testid={`font-option-${f}`}
              onMouseEnter={() => setHighlight(i)}
              onClick={() => pick(f)}
            >
              {f}
            </div>
          ))}
        </FloatingMenu>
      )}
    </>
  );
}

const SWATCH_COLUMNS = 7;

function ColorControl({
  which,
  swatches,
  current,
  enabled,
  open,
  setOpen,
  choose,
}: {
  which: 'font' | 'fill';
  swatches: (string | null)[];
  current: string | null;
  enabled: boolean;
  open: boolean;
  setOpen(open: boolean): void;
  choose(color: string | null): void;
}) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [highlight, setHighlight] = useState(0);
  const label = which === 'font' ? 'Font color' : 'Fill color';
  const close = () => {
    setOpen(false);
    anchor.current?.focus();
  };
  const pick = (color: string | null) => {
    choose(color);
    close();
  };
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="rbtn color-btn"
        aria-label={which === 'font' ? 'Font color' : 'Fill'}
        aria-haspopup="menu"
        aria-expanded={open}
        title={label}
        disabled={!enabled}
        data-testid={`ribbon-${which}-color`}
        onClick={() => {
          if (open) close();
          else {
            setHighlight(Math.max(0, swatches.indexOf(current)));
            setOpen(true);
          }
        }}
      >
        {which === 'font' ? (
          <span className="font-color-face">
            A<span className="color-bar" style={{ background: current ?? '#000000' }} />
          </span>
        ) : (
          <span className="fill-face" style={{ background: current ?? '#FFFFFF' }} />
        )}
      </button>
      {open && (
        <FloatingMenu
          anchor={anchor}
          className="color-menu"
          role="menu"
          label={label}
          testId={`${which}-color-menu`}
          activeDescendant={`${which}-swatch-${highlight}`}
          onClose={close}
          onKeyDown={(e) => {
            const r = gridKey(e.key, highlight, swatches.length, SWATCH_COLUMNS);
            if (r.kind === 'none') return;
            e.preventDefault();
            if (r.kind === 'move') setHighlight(r.index);
            else if (r.kind === 'choose') pick(swatches[r.index]);
            else close();
          }}
        >
          {swatches.map((c, i) => (
            <div
              key={i}
              id={`${which}-swatch-${i}`}
              role="menuitem"
              aria-label={c ?? 'No fill'}
              title={c ?? 'No fill'}
              className={[
                'color-swatch',
                c === null && 'no-fill',
                i === highlight && 'is-highlighted',
                c === current && 'is-current',
              ]
                .filter(Boolean)
                .join(' ')}
              style={c ? { background: c } : undefined}
              data-testid={`${which}-swatch-${c ?? 'none'}`}
              onMouseEnter={() => setHighlight(i)}
              onClick={() => pick(c)}
            />
          ))}
        </FloatingMenu>
      )}
    </>
  );
}
