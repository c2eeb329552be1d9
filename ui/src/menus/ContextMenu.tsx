// A context menu at the pointer: buttons for items, child menus that open
// while the pointer is over their entry. Closes on Escape, on a press
// outside it and on any scroll.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { menuPosition } from './items';
import type { MenuItem } from './items';

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  isEnabled(item: MenuItem & { kind: 'item' }): boolean;
  onSelect(item: MenuItem & { kind: 'item' }): void;
  onClose(): void;
  testId?: string;
}

function MenuList({
  items,
  isEnabled,
  onSelect,
  className,
  style,
  listRef,
  testId,
}: Omit<ContextMenuProps, 'x' | 'y' | 'onClose'> & {
  className: string;
  style?: React.CSSProperties;
  listRef?: React.Ref<HTMLDivElement>;
}) {
  const [openSub, setOpenSub] = useState<string | null>(null);
  return (
    <div className={className} role="menu" style={style} ref={listRef} data-testid={testId}>
      {items.map((it) => {
        if (it.kind === 'sep') return <div key={it.id} className="app-context-sep" role="separator" />;
        if (it.kind === 'sub') {
          return (
            <div
              key={it.id}
              className="app-context-subwrap"
              onMouseEnter={() => setOpenSub(it.disabled ? null : it.id)}
              onMouseLeave={() => setOpenSub((s) => (s === it.id ? null : s))}
            >
              <button
                type="button"
                className="app-context-item has-sub"
                role="menuitem"
                aria-haspopup="menu"
                aria-expanded={openSub === it.id}
                disabled={it.disabled}
                data-testid={`context-${it.id}`}
                onClick={() => setOpenSub(it.disabled ? null : it.id)}
              >
                <span className="app-context-label">{it.label}</span>
                <span className="app-context-marker">›</span>
              </button>
              {openSub === it.id && (
                <MenuList
                  items={it.children}
                  isEnabled={isEnabled}
                  onSelect={onSelect}
                  className="app-context-menu app-context-submenu"
                />
              )}
            </div>
          );
        }
        const enabled = !it.disabled && isEnabled(it);
        return (
          <button
            key={it.id}
            type="button"
            className="app-context-item"
            role="menuitem"
            disabled={!enabled}
            data-testid={`context-${it.id}`}
            onMouseEnter={() => setOpenSub(null)}
            onClick={() => enabled && onSelect(it)}
          >
            <span className="app-context-label">{it.label}</span>
            {it.shortcut && <span className="app-context-shortcut">{it.shortcut}</span>}
          </button>
        );
      })}
    </div>
  );
}

export function ContextMenu({
  x,
  y,
  items,
  isEnabled,
  onSelect,
  onClose,
  testId = 'context-menu',
}: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    setPos(menuPosition(x, y, box, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }
    };
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const onScroll = () => onClose();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [onClose]);
  return (
    <MenuList
      items={items}
      isEnabled={isEnabled}
      onSelect={(it) => {
        onClose();
        onSelect(it);
      }}
      className="app-context-menu"
      style={{ position: 'fixed', left: pos.left, top: pos.top }}
      listRef={ref}
      testId={testId}
    />
  );
}
