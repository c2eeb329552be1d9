// A small menu floating beside its anchor (the font list, the colour menus,
// the palette menu). Invisible until measured and placed; placed again when
// the window is resized or anything scrolls; closed by Escape or a press
// outside both the menu and its anchor.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { KeyboardEvent, ReactNode, RefObject } from 'react';
import { placeMenu } from './placement';
import './floatingMenu.css';
import type { MenuAlign } from './placement';

export interface FloatingMenuProps {
  anchor: RefObject<HTMLElement | null>;
  className: string;
  role: 'listbox' | 'menu';
  label: string;
  align?: MenuAlign;
  testId?: string;
  activeDescendant?: string;
  onClose(): void;
  onKeyDown?(e: KeyboardEvent<HTMLDivElement>): void;
  children: ReactNode;
}

export function FloatingMenu({
  anchor,
  className,
  role,
  label,
  align = 'start',
  testId,
  activeDescendant,
  onClose,
  onKeyDown,
  children,
}: FloatingMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  const place = useCallback(() => {
    const m = menu.current;
    const a = anchor.current;
    if (!m || !a) return;
    const r = a.getBoundingClientRect();
    setPos(
      placeMenu(
        { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
        { width: m.offsetWidth, height: m.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        align,
      ),
    );
  }, [anchor, align]);

  useLayoutEffect(place, [place]);

  // A hidden element takes no focus: focus once the menu is placed.
  const placed = pos !== null;
  useEffect(() => {
    if (placed) menu.current?.focus();
  }, [placed]);

  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (menu.current?.contains(t) || anchor.current?.contains(t)) return;
      closeRef.current();
    };
    window.addEventListener('resize', place);
    document.addEventListener('scroll', place, true);
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('resize', place);
      document.removeEventListener('scroll', place, true);
      document.removeEventListener('mousedown', onDown);
    };
  }, [anchor, place]);

  return (
    <div
      ref={menu}
      className={`floating-menu ${className}`}
      role={role}
      aria-label={label}
      aria-activedescendant={activeDescendant}
      tabIndex={-1}
      data-testid={testId}
      data-placed={pos ? '1' : '0'}
      style={{
        position: 'fixed',
        left: pos?.left ?? 0,
        top: pos?.top ?? 0,
        visibility: pos ? 'visible' : 'hidden',
      }}
      onKeyDown={(e) => {
        // Keys pressed in the menu never reach the grid.
        e.stopPropagation();
        if (e.key === 'Escape') {
          e.preventDefault();
          onClose();
          return;
        }
        onKeyDown?.(e);
      }}
    >
      {children}
    </div>
  );
}
