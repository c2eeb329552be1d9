#!/usr/bin/env python3
"""Bot activity in a shared "Kivo Apps" folder, end to end in the real window.

A temporary "Kivo Apps" folder holds Team/book.xlsx; bot.py plays a bot that
records itself in the folder's activity file and rewrites the workbook.
Checks: the indicator shows the bot; the open-file marker appears with
`dirty` false and turns true when the user types; the bot's rewrite of the
clean workbook reloads the grid with the bot's value; a rewrite while there
are unsaved changes shows the conflict banner naming the bot and keeps the
user's edit. Leaves screenshots in $LL_SCRATCH.
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from driver import Driver, Failure, check, wait_for  # noqa: E402
from app_test import App, end_app, failure_screenshot  # noqa: E402

SCRATCH = os.environ.get("LL_SCRATCH", tempfile.mkdtemp())
PYTHON = os.environ.get("LL_PYTHON", sys.executable)
REL = "Team/book.xlsx"


def bot(root, *args):
    subprocess.run([PYTHON, os.path.join(HERE, "bot.py"), root, *args], check=True, timeout=60)


def marker_path(root):
    digest = hashlib.sha1(REL.lower().encode("utf-8")).hexdigest()
    return os.path.join(root, ".kivo-apps-open", digest + ".json")


def read_marker(root):
    try:
        with open(marker_path(root), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def cell_text(app, ref):
    return (app.text(f"cell-{ref}") or "").strip()


def main():
    work = tempfile.mkdtemp(prefix="ll-activity-e2e-")
    root = os.path.join(work, "Kivo Apps")
    os.makedirs(os.path.join(root, "Team"))
    book_path = os.path.join(root, *REL.split("/"))
    book = openpyxl.Workbook()
    book.active["A1"], book.active["B1"] = "Item", "Count"
    book.active["A2"], book.active["B2"] = "widgets", 5
    book.save(book_path)
    bot(root, "connect", "Sorter")

    driver = Driver()
    app = None
    try:
        app = App(driver, "ledgerloft", [book_path])
        check(wait_for(lambda: app.text("doc-title") == "book.xlsx", timeout=20),
              f"the workbook did not open: status {app.text('status-msg')!r}")
        check(cell_text(app, "B2") == "5", f"B2 shows {cell_text(app, 'B2')!r}")

        label = lambda: app.script(  # noqa: E731
            "const b = document.querySelector('[data-testid=\"bot-button\"]'); return b && b.getAttribute('aria-label')")
        check(wait_for(lambda: label() == "1 bot connected", timeout=15), f"indicator label {label()!r}")
        app.click('[data-testid="bot-button"]')
        names = lambda: app.script(  # noqa: E731
            "return [...document.querySelectorAll('[data-testid=\"bot-pop\"] .bot-name')].map(e => e.textContent)")
        check(wait_for(lambda: "Sorter" in (names() or [])), f"popover names {names()!r}")
        time.sleep(1)  # the first screenshot after start can show an older frame
        app.screenshot(os.path.join(SCRATCH, "indicator.png"))
        app.keys("\ue00c")  # Escape closes the popover
        check(wait_for(lambda: app.find('[data-testid="bot-pop"]') is None), "the popover stayed open")
        print("ok    the indicator shows the bot")

        marker = wait_for(lambda: read_marker(root), timeout=10)
        check(marker is not None, f"no marker at {marker_path(root)}")
        check(marker == {**marker, "v": 1, "file": REL, "app": "Ledgerloft", "dirty": False, "hold": False},
              f"marker {marker!r}")
        check(list(marker) == ["v", "file", "app", "ts", "dirty", "hold"], f"marker members {list(marker)!r}")
        print(f"ok    the marker appears with dirty false: {marker}")

        app.click('[data-testid="bot-button"]')
        app.click('[data-testid="bot-hold"]')
        check(wait_for(lambda: (read_marker(root) or {}).get("hold") is True, timeout=10),
              f"the pause switch did not reach the marker: {read_marker(root)!r}")
        app.click('[data-testid="bot-hold"]')
        check(wait_for(lambda: (read_marker(root) or {}).get("hold") is False, timeout=10),
              f"the pause switch did not clear: {read_marker(root)!r}")
        app.keys("\ue00c")
        check(wait_for(lambda: app.find('[data-testid="bot-pop"]') is None), "the popover stayed open")
        print("ok    the pause switch is written to the marker")

        started = time.time()
        bot(root, "write", "Sorter", REL, "B2", "42")
        check(wait_for(lambda: cell_text(app, "B2") == "42", timeout=15),
              f"after the bot's rewrite B2 shows {cell_text(app, 'B2')!r}")
        reload_s = time.time() - started
        notice = wait_for(lambda: app.text("bot-notice"), timeout=5) or ""
        check(notice.startswith("Sorter updated book.xlsx. Reloaded."), f"notice {notice!r}")
        check(app.script("return document.querySelector('[data-testid=\"app\"]').dataset.dirty") == "0",
              "the reloaded workbook counts as changed")
        app.screenshot(os.path.join(SCRATCH, "reloaded.png"))
        print(f"ok    the clean workbook reloaded with the bot's value in {reload_s:.1f} s")

        app.click('[data-testid="cell-A3"]')
        check(wait_for(lambda: app.text("addr") == "A3"), "A3 was not selected")
        typed_at = time.time()
        app.keys("typed by user", "\ue007")  # Enter commits
        check(wait_for(lambda: cell_text(app, "A3") == "typed by user"), f"A3 shows {cell_text(app, 'A3')!r}")
        check(wait_for(lambda: (read_marker(root) or {}).get("dirty") is True, timeout=30),
              f"the marker did not turn dirty: {read_marker(root)!r}")
        print(f"ok    typing makes the marker dirty after {time.time() - typed_at:.1f} s")

        bot(root, "write", "Sorter", REL, "B2", "99")
        banner = lambda: app.script(  # noqa: E731
            "const b = document.querySelector('[data-testid=\"bot-banner\"]');"
            "return b && [b.className, b.querySelector('.bot-banner-text').textContent]")
        check(wait_for(lambda: banner(), timeout=15), "no conflict banner")
        check(banner() == ["bot-banner is-conflict",
                           "A bot changed this file (Sorter). You also have unsaved changes."], f"banner {banner()!r}")
        check(cell_text(app, "A3") == "typed by user" and cell_text(app, "B2") == "42",
              f"the document changed under the banner: A3 {cell_text(app, 'A3')!r}, B2 {cell_text(app, 'B2')!r}")
        app.screenshot(os.path.join(SCRATCH, "conflict.png"))
        time.sleep(5)  # further checks see the same version: nothing is replaced meanwhile
        check(cell_text(app, "A3") == "typed by user" and cell_text(app, "B2") == "42", "the edit was replaced")
        print("ok    a rewrite while dirty shows the conflict banner naming the bot and keeps the edit")

        app.click('[data-testid="bot-keep"]')
        check(wait_for(lambda: banner() is None), "Keep mine left the banner")
        time.sleep(5)
        check(banner() is None, "the banner came back for the same version")
        check(cell_text(app, "A3") == "typed by user", "Keep mine lost the edit")
        print("ok    Keep mine keeps the edit and settles that version")
        print("activity e2e: all checks passed")
        return 0
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"FAIL  {e}")
        failure_screenshot(app, os.path.join(SCRATCH, "failure.png"))
        return 1
    finally:
        end_app(driver, app, work)


if __name__ == "__main__":
    sys.exit(main())
