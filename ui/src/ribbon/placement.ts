// Where a floating menu goes beside its anchor: below it when it fits there
// (or there is at least as much room below as above), otherwise above; kept
// inside the window with a margin.
export const MENU_GAP = 4;
export const WINDOW_MARGIN = 8;

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type MenuAlign = 'start' | 'end';

export function placeMenu(
  anchor: AnchorRect,
  menu: { width: number; height: number },
  win: { width: number; height: number },
  align: MenuAlign = 'start',
): { left: number; top: number } {
  const below = win.height - WINDOW_MARGIN - (anchor.bottom + MENU_GAP);
  const above = anchor.top - MENU_GAP - WINDOW_MARGIN;
  let top: number;
  if (menu.height <= below || below >= above) {
    top = anchor.bottom + MENU_GAP;
    if (top + menu.height > win.height - WINDOW_MARGIN)
      top = Math.max(WINDOW_MARGIN, win.height - WINDOW_MARGIN - menu.height);
  } else {
    top = Math.max(WINDOW_MARGIN, anchor.top - MENU_GAP - menu.height);
  }
  let left = align === 'start' ? anchor.left : anchor.right - menu.width;
  left = Math.min(left, win.width - WINDOW_MARGIN - menu.width);
  left = Math.max(WINDOW_MARGIN, left);
  return { left, top };
}
