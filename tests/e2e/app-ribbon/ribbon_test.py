#!/usr/bin/env python3
"""The ribbon and the appearance in the real application, end to end.

Under Xvfb with xsettingsd as the desktop's settings daemon, starts
build/bin/ledgerloft through WebKitWebDriver with a workbook made here:
Bold from the ribbon, Percent from its number-format list and Freeze Panes
from its View tab, saved with Ctrl+S and read back with ledgerloft-cli; Dark
and the "Matrix" palette from the title bar; "System" following a change of
the desktop's GTK theme while the window is open; and after a restart the
stored appearance and palette in place. Screenshots of the light and dark
window (Talvora) go to $LL_SCRATCH.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "host"))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from driver import Driver, Failure, check, wait_for  # noqa: E402
from app_test import App  # noqa: E402

BIN_DIR = os.environ["LL_HOST_BIN_DIR"]
SCRATCH = os.environ.get("LL_SCRATCH", tempfile.mkdtemp())
CTRL = "\ue009"


class DesktopSettings:
    """xsettingsd serving the X display's settings; GTK follows them live."""

    def __init__(self, work):
        self.conf = os.path.join(work, "xsettingsd.conf")
        self.set_theme("Adwaita", signal_daemon=False)
        self.process = subprocess.Popen(["xsettingsd", "-c", self.conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        check(self.process.poll() is None, "xsettingsd did not start")

    def set_theme(self, name, signal_daemon=True):
        with open(self.conf, "w") as f:
            f.write(f'Net/ThemeName "{name}"\n')
        if signal_daemon:
            # xsettingsd reads its file again on SIGHUP and tells every client.
            self.process.send_signal(signal.SIGHUP)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def make_book(path):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for row in [["Item", "Share"], ["North", 0.25], ["South", 0.5], ["East", 0.125]]:
        ws.append(row)
    wb.save(path)


def dump(path):
    out = subprocess.run([os.path.join(BIN_DIR, "ledgerloft-cli"), "dump", path],
                         capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, f"ledgerloft-cli dump failed: {out.stderr.strip()}")
    return json.loads(out.stdout)


def root_markers(app):
    return app.script("const r = document.documentElement; return [r.dataset.appearance, r.dataset.theme,"
                      " r.dataset.palette, getComputedStyle(r).getPropertyValue('--accent').trim()]")


def ok(text):
    print(f"ok    {text}")


def main():
    work = tempfile.mkdtemp(prefix="ll-app-ribbon-")
    book = os.path.join(work, "book.xlsx")
    make_book(book)
    settings = DesktopSettings(work)
    driver = Driver()
    app = None
    try:
        app = App(driver, "ledgerloft", [book])
        check(wait_for(lambda: app.text("doc-title") == "book.xlsx", timeout=20),
              f"the workbook did not open: title {app.text('doc-title')!r}, status {app.text('status-msg')!r}")
        check(wait_for(lambda: app.find('[data-testid="ribbon"]')), "no ribbon")
        check(app.script("return document.documentElement.dataset.platform") == "linux", "platform marker")

        app.click('[data-testid="appearance-light"]')
        check(wait_for(lambda: root_markers(app)[:3] == ["light", "light", "talvora"]),
              f"light Talvora: {root_markers(app)}")

        app.click('[data-testid="cell-A1"]')
        check(wait_for(lambda: app.text("addr") == "A1"), "A1 was not selected")
        app.click('[data-testid="rbtn-bold"]')
        check(wait_for(lambda: app.script(
            "return document.querySelector('[data-testid=\"rbtn-bold\"]').getAttribute('aria-pressed')") == "true"),
            "Bold is not shown pressed")
        weight = app.script("return getComputedStyle(document.querySelector('[data-testid=\"cell-A1\"] .cell-text'))"
                            ".fontWeight")
        check(weight in ("700", "bold"), f"A1 is drawn with weight {weight!r}")
        ok("Bold from the ribbon")

        app.click('[data-testid="cell-B2"]')
        check(wait_for(lambda: app.text("addr") == "B2"), "B2 was not selected")
        app.click('[data-testid="ribbon-number-format"] option[value="percent"]')
        check(wait_for(lambda: (app.text("cell-B2") or "").strip() == "25%"), f"B2 shows {app.text('cell-B2')!r}")
        shown = app.script("const s = document.querySelector('[data-testid=\"ribbon-number-format\"]');"
                           " return s.selectedOptions[0].textContent")
        check(shown == "Percent", f"the number-format list shows {shown!r}")
        ok("Percent from the number-format list")
        app.screenshot(os.path.join(SCRATCH, "talvora-light.png"))
        ok("light window (Talvora) drawn")

        app.click('[data-testid="ribbon-tab-view"]')
        app.click('[data-testid="cell-B2"]')
        app.click('[data-testid="rbtn-freeze"]')
        app.keys((CTRL, "s"))
        check(wait_for(lambda: app.text("status-msg") == "Saved book.xlsx", timeout=20),
              f"status after Ctrl+S: {app.text('status-msg')!r}")
        saved = dump(book)
        sheet = saved["sheets"][0]
        style_of = lambda ref: saved["styles"][sheet["cells"][ref].get("styleId", 0)]  # noqa: E731
        check(style_of("A1")["bold"] is True, f"A1 saved as {style_of('A1')}")
        check(style_of("B2")["numFmt"] == "0%", f"B2 saved with format {style_of('B2')['numFmt']!r}")
        check((sheet["freezeRow"], sheet["freezeCol"]) == (1, 1),
              f"panes saved frozen at {(sheet['freezeRow'], sheet['freezeCol'])}")
        ok("bold, percent and frozen panes read back from the saved file")

        app.click('[data-testid="appearance-dark"]')
        check(wait_for(lambda: root_markers(app)[:3] == ["dark", "dark", "talvora"]),
              f"dark Talvora: {root_markers(app)}")
        app.screenshot(os.path.join(SCRATCH, "talvora-dark.png"))
        ok("Dark from the title bar; dark window (Talvora) drawn")

        app.click('[data-testid="palette-picker-btn"]')
        app.click('[data-testid="palette-option-matrix"]')
        check(wait_for(lambda: root_markers(app) == ["dark", "dark", "matrix", "#39ff14"]),
              f"Matrix: {root_markers(app)}")
        app.screenshot(os.path.join(SCRATCH, "matrix-dark.png"))
        ok("Matrix from the palette picker")

        # "System" follows the desktop: the GTK theme changes while the window is open.
        app.click('[data-testid="appearance-system"]')
        check(wait_for(lambda: root_markers(app)[:2] == ["system", "light"]),
              f"system with a light desktop: {root_markers(app)}")
        settings.set_theme("Adwaita-dark")
        check(wait_for(lambda: root_markers(app)[:2] == ["system", "dark"], timeout=10),
              f"after the desktop turned dark: {root_markers(app)}")
        settings.set_theme("Adwaita")
        check(wait_for(lambda: root_markers(app)[:2] == ["system", "light"], timeout=10),
              f"after the desktop turned light: {root_markers(app)}")
        ok("System follows the desktop's GTK theme live, both ways")

        app.click('[data-testid="appearance-dark"]')
        stored = app.script("return [localStorage.getItem('tallyvane.appearance'),"
                            " localStorage.getItem('tallyvane.palette')]")
        check(stored == ["dark", "matrix"], f"stored preferences {stored}")
        time.sleep(2)  # the web process writes local storage to disk shortly after a change
        app.close()
        app = None

        app = App(driver, "ledgerloft", [])
        check(wait_for(lambda: app.find('[data-testid="app"][data-engine="ready"]'), timeout=30), "no start view")
        check(root_markers(app) == ["dark", "dark", "matrix", "#39ff14"], f"after restart: {root_markers(app)}")
        # Set by the page's start-up script and the theme sheet in its head,
        # both in place before the page's modules load.
        early = app.script("const s = document.head.firstElementChild;"
                           " return [s.tagName, s.id, document.scripts[0].type === '',"
                           " document.scripts[0].textContent.includes('tallyvane.palette')]")
        check(early == ["STYLE", "tallyvane-theme-variables", True, True], f"start-up pieces {early}")
        ok("after a restart: Dark and Matrix applied by the start-up script")
        print("app-ribbon e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        if app:
            try:
                app.screenshot(os.path.join(SCRATCH, "failure.png"))
            except Exception:
                pass
        return 1
    finally:
        if app:
            app.close()
        driver.stop()
        settings.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
