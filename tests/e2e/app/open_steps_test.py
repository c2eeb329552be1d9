#!/usr/bin/env python3
"""Opening a larger workbook in the real window: "Opening…" and the progress
bar are drawn before the cells arrive, the window keeps drawing frames while
the open runs, and the workbook that arrives is complete and calculated.

The workbook is written here: ROWS rows of four numbers and a formula whose
result the file does not store, with totals over every row, so wrong or
missing cells show in the totals the window computes.
"""

import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
sys.path.insert(0, os.path.dirname(__file__))
from driver import Driver, Failure, check, wait_for  # noqa: E402
from app_test import App, end_app  # noqa: E402

ROWS = 40000


def row_values(r):
    # Small numbers: the totals stay short enough to show whole in a column.
    return r % 97 + 1, 1, 2, r % 7


def write_book(path):
    rows = []
    for r in range(1, ROWS + 1):
        a, b, c, d = row_values(r)
        cells = (f'<c r="A{r}"><v>{a}</v></c><c r="B{r}"><v>{b}</v></c><c r="C{r}"><v>{c}</v></c>'
                 f'<c r="D{r}"><v>{d}</v></c><c r="E{r}"><f>A{r}*2+B{r}-C{r}+D{r}</f></c>')
        if r == 1:
            cells += (f'<c r="G1"><f>SUM(E1:E{ROWS})</f></c><c r="H1"><f>COUNT(A1:D{ROWS})</f></c>'
                      f'<c r="I1"><f>E{ROWS}</f></c>')
        rows.append(f'<row r="{r}">{cells}</row>')
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             # Totals in wide columns, so they show whole.
             '<cols><col min="7" max="9" width="20" customWidth="1"/></cols>'
             f'<sheetData>{"".join(rows)}</sheetData></worksheet>')
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Numbers" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": sheet,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


# Records, in every frame the window draws, the status text and whether the
# progress bar is there, from before the open starts until the cells show.
RECORDER = """
  const name = arguments[0];
  window.__frames = [];
  const tick = () => {
    const status = document.querySelector('[data-testid="status-msg"]');
    const bar = document.querySelector('[data-testid="open-progress"]');
    const title = document.querySelector('[data-testid="doc-title"]');
    window.__frames.push({
      status: status ? status.textContent : null,
      progress: bar ? Number(bar.getAttribute('aria-valuenow')) : null,
      opened: !!title && title.textContent === name,
    });
    if (window.__frames.length < 5000 && !(title && title.textContent === name)) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
"""


def main():
    work = tempfile.mkdtemp(prefix="ll-open-steps-")
    book = os.path.join(work, "numbers.xlsx")
    write_book(book)
    total = sum(2 * a + b - c + d for a, b, c, d in map(row_values, range(1, ROWS + 1)))
    a, b, c, d = row_values(ROWS)
    last = 2 * a + b - c + d
    driver = Driver()
    app = None
    try:
        app = App(driver, "ledgerloft", [])
        # The engine is loaded once the start view's status is the greeting.
        check(wait_for(lambda: app.text("status-msg") == "Open a workbook to get started.", timeout=20),
              f"status before opening: {app.text('status-msg')!r}")
        app.script(RECORDER, "numbers.xlsx")
        # The window draws steadily before the open starts.
        check(wait_for(lambda: app.script("return window.__frames.length") >= 5, timeout=20),
              "the window draws no frames")
        # The host's own way of handing the page a path.
        app.script("window.__TALLYVANE__.__dispatch('app-open-path', [arguments[0]])", book)
        check(wait_for(lambda: app.text("doc-title") == "numbers.xlsx", timeout=60),
              f"the workbook did not open: status {app.text('status-msg')!r}")
        frames = app.script("return window.__frames")
        opening = [f for f in frames if f["status"] == "Opening…" and not f["opened"]]
        check(opening, f"no frame showed \"Opening…\" before the cells: {frames[:5]}")
        shown = [f["progress"] for f in opening if f["progress"] is not None]
        check(shown, "no frame showed the progress bar while opening")
        check(len(set(shown)) >= 2 and shown == sorted(shown),
              f"the progress bar did not move forward from frame to frame: {shown}")
        print(f"ok    {len(opening)} frames drawn while opening, progress {sorted(set(shown))}")
        check(not app.script("return !!document.querySelector('[data-testid=\"open-progress\"]')"),
              "the progress bar stays after the open")

        status = app.text("status-msg") or ""
        check(status.startswith(f"1 sheets · {ROWS + 3:,} formulas"), f"status after opening: {status!r}")
        cells = {ref: (app.text(f"cell-{ref}") or "").strip() for ref in ("A1", "E1", "G1", "H1", "I1")}
        expected = {"A1": "2", "E1": str(2 * 2 + 1 - 2 + 1), "G1": str(total), "H1": str(4 * ROWS), "I1": str(last)}
        check(cells == expected, f"cells after opening: {cells}, expected {expected}")
        print("ok    every cell read and every formula computed after the open")
        # An edit right after the open recalculates what depends on it.
        app.click('[data-testid="cell-A1"]')
        check(wait_for(lambda: app.text("addr") == "A1"), "A1 was not selected")
        app.keys("1001", "\ue007")
        # E1 goes from 2*2+1-2+1 to 2*1001+1-2+1: the total grows by 1998.
        check(wait_for(lambda: (app.text("cell-G1") or "").strip() == str(total + 1998)),
              f"G1 after the edit shows {app.text('cell-G1')!r}, expected {total + 1998}")
        check((app.text("cell-E1") or "").strip() == str(2 * 1001 + 1 - 2 + 1),
              f"E1 after the edit shows {app.text('cell-E1')!r}")
        print("ok    the first edit after the open recalculates its dependents")
        print("open steps e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        return 1
    finally:
        end_app(driver, app, work)


if __name__ == "__main__":
    sys.exit(main())
