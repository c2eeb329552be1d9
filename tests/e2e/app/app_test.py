#!/usr/bin/env python3
"""The real application with a workbook from the command line, end to end.

Starts build/bin/ledgerloft under WebKitWebDriver with a copy of a fixture
as its argument, checks that the grid shows it, types into a cell, saves with
Ctrl+S, and reads the written file back with ledgerloft-cli and, when it is
installed, LibreOffice. Leaves a screenshot in $LL_SCRATCH/window.png.
"""

import base64
import csv
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
from driver import Driver, Failure, Host, check, wait_for  # noqa: E402

BIN_DIR = os.environ["LL_HOST_BIN_DIR"]
SCRATCH = os.environ.get("LL_SCRATCH", tempfile.mkdtemp())
FIXTURE = os.environ.get("LL_FIXTURE", "/work/shared/fixtures/poi/FormatKM.xlsx")
W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CTRL = "\ue009"


class App(Host):
    def find(self, css):
        found = self.driver.request("POST", self.base + "/elements", {"using": "css selector", "value": css})
        return found[0][W3C_ELEMENT] if found else None

    def click(self, css):
        el = wait_for(lambda: self.find(css), timeout=15)
        check(el, f"no element {css}")
        self.driver.request("POST", f"{self.base}/element/{el}/click", {})

    def keys(self, *sequence):
        actions = []
        for item in sequence:
            if isinstance(item, tuple):  # a chord: modifier held while the key is pressed
                mod, key = item
                actions += [{"type": "keyDown", "value": mod}, {"type": "keyDown", "value": key},
                            {"type": "keyUp", "value": key}, {"type": "keyUp", "value": mod}]
            else:
                for ch in item:
                    actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.driver.request("POST", self.base + "/actions",
                            {"actions": [{"type": "key", "id": "kb", "actions": actions}]})

    def text(self, testid):
        return self.script(f"const e = document.querySelector('[data-testid=\"{testid}\"]'); return e && e.textContent")

    def screenshot(self, path):
        data = self.driver.request("GET", self.base + "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


def failure_screenshot(app, path):
    """Keeps what the window showed when a check failed, where it can."""
    if app:
        try:
            app.screenshot(path)
        except Exception:
            pass


def end_app(driver, app, work=None):
    """Ends the session and its host, stops the driver and removes the scratch
    folder, however the test ended."""
    if app:
        app.close()
    driver.stop()
    if work:
        shutil.rmtree(work, ignore_errors=True)


def cli_cell(path, sheet_cell):
    out = subprocess.run([os.path.join(BIN_DIR, "ledgerloft-cli"), "dump", path],
                         capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, f"ledgerloft-cli dump failed: {out.stderr.strip()}")
    return out.stdout


def chart_box(app):
    return app.script("const e = document.querySelector('[data-testid=\"chart-chart1:0\"]');"
                      " if (!e) return null; const r = e.getBoundingClientRect();"
                      " return [r.x, r.y, r.width, r.height, e.querySelector('.chart-canvas').dataset.series]")


def drag(app, x, y, dx, dy):
    """Presses at (x, y) of the page, moves by (dx, dy) in steps and releases."""
    moves = [{"type": "pointerMove", "duration": 0, "x": round(x), "y": round(y), "origin": "viewport"},
             {"type": "pointerDown", "button": 0}]
    for i in range(1, 6):
        moves.append({"type": "pointerMove", "duration": 20, "origin": "viewport",
                      "x": round(x + dx * i / 5), "y": round(y + dy * i / 5)})
    moves.append({"type": "pointerUp", "button": 0})
    app.driver.request("POST", app.base + "/actions", {"actions": [
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})


def quick_chart(app):
    """A new workbook: a table typed in, Quick chart from the ribbon drawn in
    the window's browser engine, moved and resized with the pointer, undone."""
    app.keys((CTRL, "n"))
    check(wait_for(lambda: app.text("doc-title") not in (None, "book.xlsx")), "no new workbook")
    for ref, text in [("A1", "Month"), ("B1", "Sales"), ("A2", "Jan"), ("B2", "10"), ("A3", "Feb"), ("B3", "30"),
                      ("A4", "Mar"), ("B4", "20")]:
        app.click(f'[data-testid="cell-{ref}"]')
        check(wait_for(lambda: app.text("addr") == ref), f"{ref} was not selected")
        app.keys(text, "\ue007")
        check(wait_for(lambda: (app.text(f"cell-{ref}") or "").strip() == text), f"{ref} shows {app.text(f'cell-{ref}')!r}")
    app.click('[data-testid="cell-A1"]')
    app.keys(("\ue008", "\ue015"), ("\ue008", "\ue015"), ("\ue008", "\ue015"), ("\ue008", "\ue014"))  # Shift+arrows
    app.script("[...document.querySelectorAll('.ribbon-tab')].find((t) => t.textContent === 'Insert').click()")
    app.click('[data-testid="rbtn-quick-chart"]')
    check(wait_for(lambda: chart_box(app), timeout=10), f"no chart; status {app.text('status-msg')!r}")
    check(app.text("status-msg") == "A column chart is a clear way to compare these values.",
          f"status {app.text('status-msg')!r}")
    placed = chart_box(app)
    check(placed[4] == "1", f"series drawn: {placed[4]!r}")
    painted = wait_for(lambda: app.script(
        "const c = document.querySelector('[data-testid=\"chart-chart1:0\"] canvas');"
        " if (!c || !c.width) return false;"
        " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        " for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return true; return false;"), timeout=10)
    check(painted, "the chart's canvas is blank")
    app.screenshot(os.path.join(SCRATCH, "chart.png"))
    # Moved by the pointer's travel, then resized from the south-east handle.
    drag(app, placed[0] + 60, placed[1] + 40, 80, 60)
    moved = chart_box(app)
    check(abs(moved[0] - placed[0] - 80) <= 3 and abs(moved[1] - placed[1] - 60) <= 3, f"moved {placed} -> {moved}")
    drag(app, moved[0] + moved[2] + 1, moved[1] + moved[3] + 1, 50, 30)
    sized = chart_box(app)
    check(abs(sized[2] - moved[2] - 50) <= 3 and abs(sized[3] - moved[3] - 30) <= 3, f"resized {moved} -> {sized}")
    print("ok    Quick chart drawn in the window, moved and resized with the pointer")
    # Undo: the resize, the move, then the chart.
    app.keys((CTRL, "z"))
    check(wait_for(lambda: abs(chart_box(app)[2] - moved[2]) <= 3), f"after one undo {chart_box(app)}")
    app.keys((CTRL, "z"))
    check(wait_for(lambda: abs(chart_box(app)[0] - placed[0]) <= 3), f"after two undos {chart_box(app)}")
    app.keys((CTRL, "z"))
    check(wait_for(lambda: chart_box(app) is None), "the chart is still there after undoing it")
    print("ok    undo takes back the resize, the move and the chart")


def main():
    work = tempfile.mkdtemp(prefix="ll-app-e2e-")
    book = os.path.join(work, "book.xlsx")
    shutil.copy(FIXTURE, book)
    driver = Driver()
    app = None
    try:
        app = App(driver, "ledgerloft", [book])
        # The path arrives as "app-open-path" shortly after start.
        check(wait_for(lambda: app.text("doc-title") == "book.xlsx", timeout=20),
              f"the fixture did not open: title {app.text('doc-title')!r}, status {app.text('status-msg')!r}")
        check("sheets" in (app.text("status-msg") or ""), f"status {app.text('status-msg')!r}")
        cells = app.script("return document.querySelectorAll('.cell .cell-text').length")
        check(cells > 5, f"only {cells} cells with text are drawn")
        app.click('[data-testid="cell-H8"]')
        check(wait_for(lambda: app.text("addr") == "H8"), "H8 was not selected")
        app.screenshot(os.path.join(SCRATCH, "window.png"))
        app.keys("321", "\ue007")  # Enter
        check(wait_for(lambda: (app.text("cell-H8") or "").strip() == "321"), f"H8 shows {app.text('cell-H8')!r}")
        check(app.script("return document.querySelector('[data-testid=\"doc-title\"]').className") == "doc-title is-dirty",
              "the title does not show unsaved changes")
        before = os.path.getmtime(book)
        app.keys((CTRL, "s"))
        check(wait_for(lambda: app.text("status-msg") == "Saved book.xlsx", timeout=20),
              f"status after Ctrl+S: {app.text('status-msg')!r}")
        check(os.path.getmtime(book) >= before, "the file was not written")
        app.screenshot(os.path.join(SCRATCH, "saved.png"))

        dump = json.loads(cli_cell(book, "H8"))
        saved = dump["sheets"][0]["cells"].get("H8", {}).get("value")
        check(saved == 321, f"ledgerloft-cli reads H8 as {saved!r}")
        print("ok    ledgerloft-cli reads the edit back")
        if shutil.which("soffice"):
            out_dir = os.path.join(work, "csv")
            subprocess.run(["soffice", "--headless", "--convert-to", "csv", "--outdir", out_dir, book],
                           capture_output=True, timeout=180, env=dict(os.environ, HOME=work))
            rows = list(csv.reader(open(glob.glob(os.path.join(out_dir, "*.csv"))[0], encoding="utf-8", errors="replace")))
            value = rows[7][7] if len(rows) > 7 and len(rows[7]) > 7 else None
            check(value == "321", f"LibreOffice reads H8 as {value!r}")
            print("ok    LibreOffice reads the edit back")
        quick_chart(app)
        print("app e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        failure_screenshot(app, os.path.join(SCRATCH, "failure.png"))
        return 1
    finally:
        end_app(driver, app)


if __name__ == "__main__":
    sys.exit(main())
