#!/usr/bin/env python3
"""The dialogs of the real application, end to end through WebKitWebDriver.

A first start shows the tips and "Get started" closes them for good; a
workbook that links to a second file shows the links bar and Update reads
the linked file; a pivot summary is inserted and saved (read back with
ledgerloft-cli); New from template makes the placement tracker; Ctrl+F
replaces all; Go To selects a cell. Screenshots go to $LL_SCRATCH.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
from app_test import App, CTRL, end_app, failure_screenshot  # noqa: E402
from driver import Driver, Failure, check, wait_for  # noqa: E402

BIN_DIR = os.environ["LL_HOST_BIN_DIR"]
SCRATCH = os.environ.get("LL_SCRATCH", tempfile.mkdtemp())
CLI = os.path.join(BIN_DIR, "ledgerloft-cli")


def step(name):
    print(f"ok    {name}", flush=True)


def cli(*args):
    out = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, f"ledgerloft-cli {args[0]} failed: {out.stderr.strip()}")
    return out.stdout


def make_book(work, name, csv_text, *sets):
    src = os.path.join(work, name + ".csv")
    with open(src, "w") as f:
        f.write(csv_text)
    out = os.path.join(work, name + ".xlsx")
    args = ["edit", src, out]
    for s in sets:
        args += ["--set", s]
    cli(*args)
    return out


class DialogApp(App):
    def click_button(self, text, within="body"):
        """Clicks the button with that text inside the element `within`."""
        found = wait_for(lambda: self.script(
            "for (const b of document.querySelectorAll(arguments[0] + ' button'))"
            " if (b.textContent === arguments[1] && !b.disabled) return true; return false;", within, text), timeout=15)
        check(found, f"no button {text!r} in {within}")
        self.script("for (const b of document.querySelectorAll(arguments[0] + ' button'))"
                    " if (b.textContent === arguments[1]) { b.click(); return; }", within, text)

    def present(self, testid):
        return self.script(f"return !!document.querySelector('[data-testid=\"{testid}\"]')")

    def cell(self, key):
        return (self.text(f"cell-{key}") or "").strip()

    def menu(self, item):
        # What the native menu sends for one of its items.
        self.script("window.__TALLYVANE__.__dispatch('app-menu', arguments[0])", item)

    def engine_ready(self):
        check(wait_for(lambda: self.script("const a = document.querySelector('.app'); return a && a.dataset.engine")
                       == "ready", timeout=60), "the spreadsheet engine did not load")


def main():
    work = tempfile.mkdtemp(prefix="ll-dialogs-e2e-")
    rates = make_book(work, "Rates", "21\n")
    linked = make_book(work, "linked", "Stage,Fee\nOffer,100\nPlaced,250\nOffer,50\n",
                       f"D1=='{work}/[Rates.xlsx]Sheet1'!A1*2")  # REF=TEXT, the text a formula
    check(os.path.exists(rates), "Rates.xlsx was not made")
    # Printing goes to this PDF file instead of through the print dialog (the
    # driver starts the application, so it passes the variable on).
    printed = os.path.join(work, "printed.pdf")
    os.environ["LEDGERLOFT_PRINT_TO_FILE"] = printed
    driver = Driver()
    app = None
    try:
        # ---- a first start greets with the tips; "Get started" closes them for good
        app = first = DialogApp(driver, "ledgerloft", [], close_tips=False)
        check(wait_for(lambda: app.present("tips-dialog"), timeout=20), "the first start shows no tips")
        check(app.text("tips-title") == "Start from a recruiter template", f"first tip {app.text('tips-title')!r}")
        for _ in range(3):
            app.click_button("Next", '[data-testid="tips-dialog"]')
        check(wait_for(lambda: app.text("tips-count") == "4 of 4"), f"tip count {app.text('tips-count')!r}")
        app.screenshot(os.path.join(SCRATCH, "tips.png"))
        app.click_button("Get started", '[data-testid="tips-dialog"]')
        check(wait_for(lambda: not app.present("tips-dialog")), "Get started left the tips open")
        try:
            driver.request("DELETE", app.base)
        except Failure:
            pass  # the window may be gone before the driver answers
        app = None
        wait_for(lambda: os.path.exists(first.exit_file), timeout=15)
        app = DialogApp(driver, "ledgerloft", [linked], close_tips=False)
        app.engine_ready()
        check(wait_for(lambda: app.text("doc-title") == "linked.xlsx", timeout=20),
              f"linked.xlsx did not open: {app.text('status-msg')!r}")
        check(not app.present("tips-dialog"), "the tips came back at the next start")
        step("the first start shows the tips, Get started closes them and the next start does not")

        # ---- the links bar: Update reads the linked file and D1 follows it
        check(wait_for(lambda: app.present("links-bar")), "no links bar after opening a workbook with links")
        check(app.script("return document.querySelector('[data-testid=\"links-bar\"] span').textContent")
              == "This workbook links to 1 file.", "links bar text")
        before = app.cell("D1")
        app.click_button("Update", '[data-testid="links-bar"]')
        check(wait_for(lambda: app.text("status-msg") == "Links updated.", timeout=20),
              f"status after Update: {app.text('status-msg')!r}")
        check(wait_for(lambda: app.cell("D1") == "42"), f"D1 shows {app.cell('D1')!r} (was {before!r})")
        check(not app.present("links-bar"), "the links bar stayed")
        app.screenshot(os.path.join(SCRATCH, "links.png"))
        step(f"the links bar's Update reads Rates.xlsx: D1 {before!r} -> '42'")

        # ---- a pivot summary inserted below the data and saved
        app.click('[data-testid="cell-A1"]')
        check(wait_for(lambda: app.text("addr") == "A1"), "A1 was not selected")
        shift = "\ue008"
        actions = [{"type": "keyDown", "value": shift}]
        for key in ["\ue014", "\ue015", "\ue015", "\ue015"]:  # right, down ×3
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        actions.append({"type": "keyUp", "value": shift})
        driver.request("POST", app.base + "/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
        app.menu("data-pivot")
        check(wait_for(lambda: app.present("pivot-dialog")), "the pivot dialog did not open")
        heads = app.script("return [...document.querySelectorAll('[data-testid=\"pivot-preview\"] th')].map(e => e.textContent)")
        check(heads == ["Stage", "Sum of Fee"], f"pivot preview headers {heads}")
        app.click('[data-testid="pivot-insert"]')
        check(wait_for(lambda: app.text("status-msg") == "Inserted a pivot summary."), f"status {app.text('status-msg')!r}")
        check(app.cell("A6") == "Stage" and app.cell("B7") == "150", f"A6 {app.cell('A6')!r}, B7 {app.cell('B7')!r}")
        app.keys((CTRL, "s"))
        check(wait_for(lambda: app.text("status-msg") == "Saved linked.xlsx", timeout=20),
              f"status after Ctrl+S: {app.text('status-msg')!r}")
        cells = json.loads(cli("dump", linked))["sheets"][0]["cells"]
        got = [cells.get(k, {}).get("value") for k in ("A6", "B6", "A7", "B7", "A8", "B8")]
        check(got == ["Stage", "Sum of Fee", "Offer", 150, "Placed", 250], f"the saved pivot reads {got}")
        step("a pivot summary is inserted and saved (read back by ledgerloft-cli)")

        # ---- New from template → Placement tracker
        app.menu("file-new-template")
        check(wait_for(lambda: app.present("templates-dialog")), "the templates dialog did not open")
        app.click('[data-testid="template-placement"]')
        check(wait_for(lambda: app.cell("A1") == "Candidate", timeout=20), f"A1 shows {app.cell('A1')!r}")
        check(app.cell("F8") == "Total fees" and app.cell("B1") == "Role", "the placement tracker's cells")
        check(app.text("status-msg") == "Placement tracker template. Example names are invented.",
              f"status {app.text('status-msg')!r}")
        step("New from template -> Placement tracker shows its cells")

        # ---- Ctrl+F, Replace all
        app.click('[data-testid="cell-A1"]')
        app.keys((CTRL, "f"))
        check(wait_for(lambda: app.present("find-dialog")), "Ctrl+F opened no dialog")
        app.keys("2026-01")
        app.click('[data-testid="replace-text"]')
        app.keys("2026-02")
        app.click_button("Replace all", '[data-testid="find-dialog"]')
        check(wait_for(lambda: app.text("find-status") == "Replaced 2 times"), f"result {app.text('find-status')!r}")
        app.screenshot(os.path.join(SCRATCH, "find.png"))
        app.keys("\ue00c")  # Escape
        check(wait_for(lambda: not app.present("find-dialog")), "Escape left the find dialog open")
        check(app.cell("E2").startswith("2026-02"), f"E2 shows {app.cell('E2')!r}")
        step("Ctrl+F replace-all reports \"Replaced 2 times\"")

        # ---- Go To
        app.keys((CTRL, "g"))
        check(wait_for(lambda: app.text("prompt-title") == "Go To"), "Ctrl+G opened no Go To")
        app.keys("$B$3", "\ue007")
        check(wait_for(lambda: app.text("addr") == "B3"), f"Go To selects {app.text('addr')!r}")
        step("Go To $B$3 selects B3")

        # ---- Print: the sheet alone, on letter paper, through WebKit's print operation
        app.menu("file-print")
        check(wait_for(lambda: app.present("page-dialog")), "file-print opened no page setup")
        app.click('[data-testid="page-print"]')
        check(wait_for(lambda: os.path.exists(printed) and os.path.getsize(printed) > 0, timeout=30), "nothing printed")
        time.sleep(1)
        info = subprocess.run(["pdfinfo", printed], capture_output=True, text=True).stdout
        text = subprocess.run(["pdftotext", "-layout", printed, "-"], capture_output=True, text=True).stdout
        check("612 x 792" in info and "Pages:           1" in info, f"printed pages: {info}")
        check("Candidate" in text and "Total fees" in text, f"printed text lacks the sheet: {text[:200]!r}")
        check("Open workbook" not in text and "Page setup" not in text, "window chrome was printed")
        step("Print writes the sheet alone on one letter page (pdfinfo, pdftotext)")
        print("app dialogs e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        failure_screenshot(app, os.path.join(SCRATCH, "dialogs-failure.png"))
        return 1
    finally:
        end_app(driver, app)


if __name__ == "__main__":
    sys.exit(main())
