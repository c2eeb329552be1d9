#!/usr/bin/env python3
"""Shortcuts, clicks and menus of the real window, pressed through X.

Every key and click here goes through the X server with xdotool, as a user's
would: through GTK, the native menu's accelerators and the web view. The
page is only read (WebKitWebDriver scripts); the saved workbook is read back
with openpyxl.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
from driver import Driver, Failure, Host, check, wait_for  # noqa: E402

import openpyxl  # noqa: E402

SCRATCH = os.environ.get("LL_SCRATCH", tempfile.mkdtemp())


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)
    time.sleep(0.15)


class Window:
    """The application: read through WebDriver, driven through X."""

    def __init__(self, host):
        self.host = host
        self.offset = None

    def js(self, source, *args):
        return self.host.script(source, *args)

    def text(self, testid):
        return self.js("const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                       "return e ? e.textContent.trim() : null", testid)

    def attr(self, name):
        return self.js("return document.querySelector('[data-testid=\"app\"]').dataset[arguments[0]]", name)

    def calibrate(self):
        """Where the page's (0, 0) is on the screen: move the pointer and ask the page."""
        self.js("window.__pointer = null; window.addEventListener('mousemove',"
                " e => { window.__pointer = [e.clientX, e.clientY]; });")
        xdo("mousemove", "700", "500")
        xdo("mousemove", "701", "501")
        seen = wait_for(lambda: self.js("return window.__pointer"), timeout=5)
        check(seen, "the page saw no pointer movement")
        self.offset = (701 - seen[0], 501 - seen[1])

    def point(self, css, index=0):
        box = wait_for(lambda: self.js(
            "const e = document.querySelectorAll(arguments[0])[arguments[1]];"
            "if (!e) return null; const r = e.getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2]", css, index), timeout=10)
        check(box, f"no element {css}")
        return int(box[0] + self.offset[0]), int(box[1] + self.offset[1])

    def click(self, css, button="1", index=0):
        x, y = self.point(css, index)
        xdo("mousemove", str(x), str(y))
        xdo("click", button)

    def hover(self, css):
        x, y = self.point(css)
        xdo("mousemove", str(x), str(y))

    def cell(self, key):
        return (self.text(f"cell-{key}") or "")

    def select(self, key):
        self.click(f'[data-testid="cell-{key}"]')
        check(wait_for(lambda: self.text("addr") == key), f"{key} not selected: {self.text('addr')!r}")


def visible_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True,
                         timeout=10).stdout
    return set(out.split())


def make_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws["A1"] = 1
    ws["A2"] = 2
    ws["B3"] = "end"
    wb.create_sheet("Sheet2")["A1"] = "second"
    wb.save(path)


def main():
    work = tempfile.mkdtemp(prefix="ll-app-keys-")
    book = os.path.join(work, "book.xlsx")
    make_book(book)
    driver = Driver()
    host = None
    steps = []

    def step(name):
        steps.append(name)
        print(f"ok    {name}", flush=True)

    try:
        host = Host(driver, "ledgerloft", [book])
        w = Window(host)
        check(wait_for(lambda: w.text("doc-title") == "book.xlsx", timeout=30),
              f"the workbook did not open: {w.text('status-msg')!r}")
        w.calibrate()

        # Typing into a cell, then Ctrl+S with the edit still open: the file holds the text.
        w.select("C2")
        xdo("type", "--delay", "60", "typed text")
        check(wait_for(lambda: w.attr("editing") == "1"), "typing opened no edit")
        xdo("key", "ctrl+s")
        check(wait_for(lambda: w.text("status-msg") == "Saved book.xlsx", timeout=20),
              f"status after Ctrl+S: {w.text('status-msg')!r}")
        check(w.attr("editing") == "0" and w.cell("C2") == "typed text", f"C2 shows {w.cell('C2')!r}")
        check(w.attr("dirty") == "0", "saved but still marked dirty")
        saved = openpyxl.load_workbook(book)["Sheet1"]["C2"].value
        check(saved == "typed text", f"the saved file holds {saved!r} in C2")
        step("typing into a cell then Ctrl+S saves the typed text")

        # Ctrl+Z undoes the edit, Ctrl+Shift+Z brings it back.
        xdo("key", "ctrl+z")
        check(wait_for(lambda: w.cell("C2") == ""), f"after Ctrl+Z C2 shows {w.cell('C2')!r}")
        check(w.text("status-msg") == "Undo", f"status {w.text('status-msg')!r}")
        xdo("key", "ctrl+shift+z")
        check(wait_for(lambda: w.cell("C2") == "typed text"), f"after redo C2 shows {w.cell('C2')!r}")
        step("Ctrl+Z and Ctrl+Shift+Z")

        # Ctrl+B once makes the cell bold (once: page and menu do not both act).
        w.select("C2")
        xdo("key", "ctrl+b")
        weight = "return getComputedStyle(document.querySelector('[data-testid=\"cell-C2\"] .cell-text')).fontWeight"
        check(wait_for(lambda: w.js(weight) == "700"), f"C2 weight {w.js(weight)!r}")
        time.sleep(0.5)
        check(w.js(weight) == "700", "Ctrl+B acted twice")
        step("Ctrl+B")

        # Ctrl+B while typing into a cell does nothing to the cell: the page
        # has the key first and the menu's Bold never sees it.
        w.select("E2")
        xdo("type", "--delay", "60", "plain")
        xdo("key", "ctrl+b")
        xdo("key", "Return")
        check(wait_for(lambda: w.cell("E2") == "plain"), f"E2 shows {w.cell('E2')!r}")
        plain = weight.replace("cell-C2", "cell-E2")
        check(w.js(plain) == "400", f"Ctrl+B while typing made E2 {w.js(plain)}")
        step("Ctrl+B while typing leaves the cell alone")

        # Ctrl+C / Ctrl+V between cells.
        w.select("A1")
        xdo("key", "ctrl+c")
        check(wait_for(lambda: w.text("status-msg") == "Copied"), f"status {w.text('status-msg')!r}")
        w.select("D5")
        xdo("key", "ctrl+v")
        check(wait_for(lambda: w.cell("D5") == "1"), f"D5 shows {w.cell('D5')!r}")
        step("Ctrl+C and Ctrl+V")

        # Ctrl+End: the bottom-right corner of the content.
        w.select("A1")
        xdo("key", "ctrl+End")
        check(wait_for(lambda: w.text("addr") == "E5"), f"Ctrl+End went to {w.text('addr')!r}")
        step("Ctrl+End")

        # The grid's context menu: Insert › Entire row above A2.
        w.click('[data-testid="cell-A2"]', button="3")
        check(wait_for(lambda: w.js("return !!document.querySelector('[data-testid=\"context-menu\"]')")),
              "no context menu")
        w.hover('[data-testid="context-insert"]')
        check(wait_for(lambda: w.js("return !!document.querySelector('[data-testid=\"context-insert-rows\"]')")),
              "the Insert submenu did not open")
        w.click('[data-testid="context-insert-rows"]')
        check(wait_for(lambda: w.cell("A3") == "2" and w.cell("A2") == ""),
              f"after Insert › Entire row A2={w.cell('A2')!r} A3={w.cell('A3')!r}")
        step("context menu Insert › Entire row")

        # Sheet tabs: switch, then rename through the tab's menu.
        w.click('[data-testid="sheet-tab"]', index=1)
        check(wait_for(lambda: w.attr("sheet") == "Sheet2"), f"sheet {w.attr('sheet')!r}")
        check(wait_for(lambda: w.cell("A1") == "second"), f"Sheet2 A1 shows {w.cell('A1')!r}")
        w.click('[data-testid="sheet-tab"]', button="3", index=1)
        w.click('[data-testid="context-rename"]')
        check(wait_for(lambda: w.text("prompt-title") == "Rename Sheet"), "no rename prompt")
        xdo("key", "ctrl+a")
        xdo("type", "--delay", "60", "Data")
        xdo("key", "Return")
        check(wait_for(lambda: w.js("return [...document.querySelectorAll('[data-testid=\"sheet-tab\"]')]"
                                    ".map(t => t.textContent).join()") == "Sheet1,Data"), "tab not renamed")
        step("sheet tab switch and rename")

        # Zoom with Ctrl+= (the menu's Zoom In accelerator is Ctrl+Plus).
        before = int(w.attr("zoom"))
        xdo("key", "ctrl+equal")
        check(wait_for(lambda: int(w.attr("zoom")) == before + 10), f"zoom {w.attr('zoom')} after Ctrl+=")
        time.sleep(0.5)
        check(int(w.attr("zoom")) == before + 10, "Ctrl+= zoomed twice")
        check(w.text("zoom-label") == f"{before + 10}%", f"zoom label {w.text('zoom-label')!r}")
        step("Ctrl+= zooms in")

        # F10 opens the native menu bar (File): Right twice reaches View and
        # Down then Return chooses its first item, Zoom In. The arrows and
        # Return go to the menu, so the grid's selection stays where it was.
        w.select("B2")
        before_windows = visible_windows()
        xdo("key", "F10")
        check(wait_for(lambda: len(visible_windows() - before_windows) > 0, timeout=5), "F10 showed no menu")
        before = int(w.attr("zoom"))
        xdo("key", "Right", "Right", "Down", "Return")
        check(wait_for(lambda: int(w.attr("zoom")) == before + 10), f"zoom {w.attr('zoom')} after F10 › View › Zoom In")
        check(wait_for(lambda: not (visible_windows() - before_windows)), "the menu stayed open")
        check(w.text("addr") == "B2" and w.attr("editing") == "0",
              f"keys meant for the menu reached the grid: {w.text('addr')}, editing {w.attr('editing')}")
        step("F10 opens the menu bar")

        # The same while the page is busy (here 1.5 s of script, as in a long
        # recalculation): the menu opens at once and takes the keys typed
        # after F10; none of them reaches the grid.
        before = int(w.attr("zoom"))
        w.js("setTimeout(() => { const t = Date.now(); while (Date.now() - t < 1500); }, 50)")
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "--delay", "40", "F10", "Right", "Right", "Down", "Return"],
                       check=True, timeout=10)
        check(wait_for(lambda: int(w.attr("zoom")) == before + 10, timeout=10),
              f"zoom {w.attr('zoom')} after F10 › View › Zoom In on a busy page")
        check(w.text("addr") == "B2" and w.attr("editing") == "0",
              f"keys meant for the menu reached the grid: {w.text('addr')}, editing {w.attr('editing')}")
        step("F10 on a busy page")

        # Everything reaches the file.
        xdo("key", "ctrl+s")
        check(wait_for(lambda: w.text("status-msg") == "Saved book.xlsx" and w.attr("dirty") == "0", timeout=20),
              f"second save: {w.text('status-msg')!r}")
        wb = openpyxl.load_workbook(book)
        check(wb.sheetnames == ["Sheet1", "Data"], f"sheets {wb.sheetnames}")
        s1 = wb["Sheet1"]
        check(s1["A3"].value == 2 and s1["A2"].value is None, f"A2={s1['A2'].value!r} A3={s1['A3'].value!r}")
        check(s1["C3"].value == "typed text" and s1["C3"].font.b, f"C3={s1['C3'].value!r} bold={s1['C3'].font.b}")
        check(s1["D6"].value == 1, f"D6={s1['D6'].value!r}")
        step("the saved file holds every change")
        print("app-keys e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        if host:
            try:
                subprocess.run(["import", "-window", "root", os.path.join(SCRATCH, "failure.png")], timeout=20)
            except Exception:
                pass
        return 1
    finally:
        if host:
            host.close()
        driver.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
