#!/usr/bin/env python3
"""The real window with the 1,000,000-cell generated grid (reader_bench's
package: 200,000 rows of four values and a formula): launch to the first
cells drawn, an edit to the cell showing it, Ctrl+S to "Saved", and the file
contents crossing between host and page as raw bytes against the JSON array
of numbers the bridge commands carry (the way it went before). Each is
split into the window's own phases from the page's timing marks (ll:…,
performance.mark) and printed beside its target.

Runs under a virtual X display (xvfb-run -a) through WebKitWebDriver, with
the host of $LEDGERLOFT_BUILD_DIR (default build/; `make host`). Times are
wall-clock, polled every 10 ms through WebDriver, best and median of RUNS
launches (default 3).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("LEDGERLOFT_BUILD_DIR", os.path.join(ROOT, "build"))
os.environ.setdefault("LL_HOST_BIN_DIR", os.path.join(BUILD, "bin"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "host"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "app"))

CTRL = "\ue009"
ENTER = "\ue007"


def poll(predicate, timeout=60.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return time.time()
        time.sleep(0.01)
    return None


# The page's timing marks (milliseconds since the page's time origin) and that
# origin (milliseconds since the epoch).
MARKS = """
  const marks = {};
  for (const e of performance.getEntriesByType('mark'))
    if (e.name.startsWith('ll:')) marks[e.name.slice(3)] = e.startTime;
  return { origin: performance.timeOrigin, marks };
"""

TARGETS = {"launch_to_first_cells": 1.5, "edit_to_shown": 0.1, "ctrl_s_to_saved": 1.5}


def span(marks, a, b):
    """Seconds from mark a to mark b, or None when either is missing."""
    if a in marks and b in marks:
        return (marks[b] - marks[a]) / 1000
    return None


def end(driver, app):
    try:
        driver.request("DELETE", app.base)
    except Exception:  # the window may already be gone with its session
        pass
    time.sleep(0.5)


def main():
    host_bin = os.path.join(os.environ["LL_HOST_BIN_DIR"], "ledgerloft")
    maker = os.environ.get("LL_READER_BENCH", os.path.join(ROOT, "build-bench", "bin", "reader_bench"))
    for exe, hint in ((host_bin, "make host"), (maker, "make bench")):
        if not os.access(exe, os.X_OK):
            print(f"window_bench: {exe} is missing ({hint})")
            return 0
    from app_test import App  # noqa: E402
    from driver import Driver  # noqa: E402

    work = tempfile.mkdtemp(prefix="ll-window-bench-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"),
                      XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    grid = os.path.join(work, "grid.xlsx")
    subprocess.run([maker, "package", "1000000", grid], check=True)
    runs = int(os.environ.get("RUNS", "3"))
    opened, edited, saved, reads_json, reads_raw, writes_json, writes_raw = [], [], [], [], [], [], []
    phases = {}

    def note(name, value):
        if value is not None:
            phases.setdefault(name, []).append(value)
    driver = Driver()
    try:
        # A first start shows the tips once; later starts go straight to work.
        end(driver, App(driver, "ledgerloft", []))
        for run in range(runs):
            book = os.path.join(work, f"grid{run}.xlsx")
            shutil.copy(grid, book)
            name = os.path.basename(book)
            app = App(driver, "ledgerloft", [book], close_tips=False)
            try:
                shown = poll(lambda: app.text("doc-title") == name and (app.text("cell-A1") or "").strip() == "1")
                if shown is None:
                    print(f"window_bench: the grid did not open: status {app.text('status-msg')!r}")
                    return 1
                opened.append(shown - app.started_at)
                # Where the launch went: host start to the page, the engine,
                # the file, the reader, the first drawing; then the work only
                # the first edit needs, done once the window is idle.
                poll(lambda: "edits-ready" in app.script(MARKS)["marks"], timeout=20)
                t = app.script(MARKS)
                marks = t["marks"]
                marks["page"] = 0.0
                marks["launch"] = app.started_at * 1000 - t["origin"]
                note("launch_to_page", span(marks, "launch", "page"))
                note("page_to_engine_ready", span(marks, "page", "engine-ready"))
                note("page_to_open_path", span(marks, "page", "open-path"))
                note("open_start_to_bytes_read", span(marks, "open-start", "open-read"))
                note("engine_open_package", span(marks, "open-read", "open-parsed"))
                note("open_layout_and_cells", span(marks, "open-parsed", "open-shown"))
                note("open_shown_to_painted", span(marks, "open-shown", "open-painted"))
                note("launch_to_painted", span(marks, "launch", "open-painted"))
                note("edit_preparation_after_paint", span(marks, "open-painted", "edits-ready"))
                app.click('[data-testid="cell-B2"]')
                poll(lambda: app.text("addr") == "B2", timeout=10)
                start = time.time()
                app.keys("4321", ENTER)
                done = poll(lambda: (app.text("cell-B2") or "").strip() == "4321")
                edited.append(done - start)
                poll(lambda: app.script(MARKS)["marks"].get("commit-painted", -1)
                     >= app.script(MARKS)["marks"].get("commit-refreshed", 0), timeout=5)
                t = app.script(MARKS)
                marks = t["marks"]
                # The keys as sent and the cell as seen, on the page's clock.
                marks["keys-sent"] = start * 1000 - t["origin"]
                marks["seen"] = done * 1000 - t["origin"]
                note("edit_keys_to_editor_open", span(marks, "keys-sent", "edit-open"))
                note("edit_typing_to_enter", span(marks, "edit-open", "commit-start"))
                note("edit_engine_commit", span(marks, "commit-start", "commit-run"))
                note("edit_view_refresh", span(marks, "commit-run", "commit-refreshed"))
                note("edit_render_and_paint", span(marks, "commit-refreshed", "commit-painted"))
                # What the polling adds: the page had drawn the value this long
                # before the benchmark read it (negative when it read the cell
                # before the frame's end was marked).
                note("edit_painted_to_seen", span(marks, "commit-painted", "seen"))
                start = time.time()
                app.keys((CTRL, "s"))
                done = poll(lambda: app.text("status-msg") == f"Saved {name}", timeout=120)
                if done is None:
                    print(f"window_bench: the save did not finish: status {app.text('status-msg')!r}")
                    return 1
                saved.append(done - start)
                marks = app.script(MARKS)["marks"]
                note("save_engine_package", span(marks, "save-start", "save-packaged"))
                note("save_write_file", span(marks, "save-packaged", "save-written"))
                note("save_mark_saved_and_show", span(marks, "save-written", "save-shown"))
                # The same file both ways, raw and as the commands' JSON array.
                app.driver.request("POST", app.base + "/timeouts", {"script": 600000})
                timing = app.driver.request("POST", app.base + "/execute/async", {
                    "script": """
                      const [path, copy, done] = arguments;
                      const t = window.__TALLYVANE__;
                      (async () => {
                        let s = performance.now();
                        const raw = new Uint8Array(await t.files.read(path));
                        const readRaw = performance.now() - s;
                        s = performance.now();
                        const arr = Uint8Array.from(await t.invoke('read_file_bytes', { path }));
                        const readJson = performance.now() - s;
                        s = performance.now();
                        await t.files.write(copy, raw);
                        const writeRaw = performance.now() - s;
                        s = performance.now();
                        await t.invoke('write_file_bytes', { path: copy, contents: Array.from(arr) });
                        const writeJson = performance.now() - s;
                        done({ readRaw, readJson, writeRaw, writeJson, same: raw.length === arr.length });
                      })().catch((e) => done({ error: String(e) }));""",
                    "args": [book, os.path.join(work, "copy.xlsx")]})
                if "error" in timing or not timing.get("same"):
                    print(f"window_bench: transfer check failed: {timing}")
                    return 1
                reads_raw.append(timing["readRaw"] / 1000)
                reads_json.append(timing["readJson"] / 1000)
                writes_raw.append(timing["writeRaw"] / 1000)
                writes_json.append(timing["writeJson"] / 1000)
            finally:
                end(driver, app)
    finally:
        driver.stop()
        shutil.rmtree(work, ignore_errors=True)

    def row(label, xs, indent=""):
        line = f"{indent}window_{label}_s best {min(xs):.3f} median {statistics.median(xs):.3f}"
        if label in TARGETS:
            line += f" target {TARGETS[label]:.3f} ratio_to_target {statistics.median(xs) / TARGETS[label]:.2f}"
        print(line)

    def parts(*names):
        for name in names:
            if name in phases:
                row(name, phases[name], "  ")
    print(f"window_bench: 1,000,000 cells, load average {os.getloadavg()[0]:.1f}, {runs} launches")
    row("launch_to_first_cells", opened)
    parts("launch_to_page", "page_to_engine_ready", "page_to_open_path", "open_start_to_bytes_read",
          "engine_open_package", "open_layout_and_cells", "open_shown_to_painted", "launch_to_painted")
    parts("edit_preparation_after_paint")
    row("edit_to_shown", edited)
    parts("edit_keys_to_editor_open", "edit_typing_to_enter", "edit_engine_commit", "edit_view_refresh",
          "edit_render_and_paint", "edit_painted_to_seen")
    row("ctrl_s_to_saved", saved)
    parts("save_engine_package", "save_write_file", "save_mark_saved_and_show")
    row("read_raw", reads_raw)
    row("read_json_array", reads_json)
    row("write_raw", writes_raw)
    row("write_json_array", writes_json)
    print(f"window_read_ratio_json_to_raw {min(reads_json) / max(min(reads_raw), 1e-6):.1f}"
          f" window_write_ratio_json_to_raw {min(writes_json) / max(min(writes_raw), 1e-6):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
