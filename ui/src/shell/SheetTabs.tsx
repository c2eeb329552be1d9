// The sheet tabs below the grid: one per sheet in workbook order; a click
// shows the sheet, a right-click opens the tab's menu.
export function SheetTabs({
  sheets,
  active,
  onSelect,
  onMenu,
}: {
  sheets: { name: string; tabColor: string | null }[];
  active: number;
  onSelect(index: number): void;
  onMenu(index: number, x: number, y: number): void;
}) {
  return (
    <div className="sheet-tabs" role="tablist" aria-label="Sheets" data-testid="sheet-tabs">
      {sheets.map((s, i) => (
        <button
          key={`${i}-${s.name}`}
          type="button"
          role="tab"
          aria-selected={i === active}
          className={i === active ? 'sheet-tab active' : 'sheet-tab'}
          data-testid="sheet-tab"
          style={s.tabColor ? { borderTop: `3px solid ${s.tabColor}` } : undefined}
          onMouseDown={(e) => {
            if (e.button === 0) e.preventDefault();
          }}
          onClick={() => onSelect(i)}
          onContextMenu={(e) => {
            e.preventDefault();
            onMenu(i, e.clientX, e.clientY);
          }}
        >
          {s.name}
        </button>
      ))}
    </div>
  );
}
