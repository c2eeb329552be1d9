#!/usr/bin/env python3
"""The installed application updating itself from a local HTTPS server.

run.sh installs a 0.5.6 build below $LL_WORK/prefix and prepares two sites
for 0.5.7: one signed with the key the builds trust, one with another key.
This script serves them on 127.0.0.1 and drives the real window through
WebKitWebDriver:

0. a manifest for 0.5.6 itself offers nothing;
1. wrongly signed: "Update available", "Install update" downloads, the error
   line says "The signature verification failed", 0.5.6 stays current and
   running, "Later" closes the dialog;
2. rightly signed, with unsaved changes: the progress texts appear, the
   unsaved-changes question comes, "Cancel" keeps the app (and the dialog)
   going; a second "Install update" and "Don't Save" relaunch into 0.5.7,
   which `current` points at and `--version` reports.
"""

import http.server
import os
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
from app_test import App as AppWindow  # noqa: E402
from driver import Driver, Failure, check, wait_for  # noqa: E402

WORK = os.environ["LL_WORK"]
PORT = int(os.environ["LL_PORT"])
PREFIX = os.path.join(WORK, "prefix")
LIB = os.path.join(PREFIX, "lib", "ledgerloft")
LAUNCHER = os.path.join(PREFIX, "bin", "ledgerloft")
CTRL = "\ue009"


class Site:
    """The update server: serves one of the prepared sites below /updates/tallyvane/."""

    def __init__(self):
        self.root = None
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                prefix = "/updates/tallyvane/"
                name = self.path[len(prefix):] if self.path.startswith(prefix) else ""
                path = os.path.join(site.root, name) if name and "/" not in name else None
                if not path or not os.path.isfile(path):
                    self.send_error(404)
                    return
                data = open(path, "rb").read()
                self.send_response(200)
                self.send_header("Content-Type", "application/json" if name.endswith(".json") else "application/gzip")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                # In pieces, so that the download takes a moment as it would.
                for at in range(0, len(data), 1 << 20):
                    self.wfile.write(data[at:at + (1 << 20)])
                    time.sleep(0.05)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(WORK, "server.pem"), os.path.join(WORK, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def serve(self, name):
        self.root = os.path.join(WORK, "site", name)
        self.requests.clear()

    def archive_requests(self):
        return [r for r in self.requests if r.endswith(".tar.gz")]


class App(AppWindow):
    def css_text(self, css):
        return self.script("const e = document.querySelector(arguments[0]); return e && e.textContent", css)

    def wait_for_engine(self):
        check(wait_for(lambda: self.script("return document.querySelector('.app').dataset.engine") == "ready",
                       timeout=60), "the spreadsheet engine did not load")

    def pid(self):
        return int(open(self.pid_file).read())

    def record_progress(self):
        # Every progress text the dialog shows, however briefly.
        self.script("""
            window.__progress = [];
            new MutationObserver(() => {
              const p = document.querySelector('[data-testid="update-progress"]');
              const t = p && p.textContent;
              if (t && window.__progress[window.__progress.length - 1] !== t) window.__progress.push(t);
            }).observe(document.body, {subtree: true, childList: true, characterData: true});""")

    def progress_seen(self):
        return self.script("return window.__progress")


def link(name):
    path = os.path.join(LIB, name)
    return os.readlink(path) if os.path.islink(path) else None


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def processes_running(exe):
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and exe_of(p) == exe]


def stop(pids):
    """Ends processes the relaunch started (not our children) and waits for them."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    if not wait_for(lambda: not [p for p in pids if os.path.exists(f"/proc/{p}")], timeout=10):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def launcher_version():
    return subprocess.run([LAUNCHER, "--version"], capture_output=True, text=True, timeout=30).stdout.strip()


def wait_for_offer(app):
    check(wait_for(lambda: app.find('[data-testid="update-dialog"]'), timeout=30),
          "no update dialog: " + repr(app.css_text('[data-testid="status-msg"]')))
    check(app.css_text("#update-title") == "Update available", f"heading {app.css_text('#update-title')!r}")
    copy = app.css_text(".update-copy")
    check(copy == "Ledgerloft 0.5.7 is ready to install.", f"dialog text {copy!r}")
    notes = app.css_text('[data-testid="update-dialog"] .about-copy')
    check(notes == "Faster opening of large workbooks.", f"notes {notes!r}")
    print("ok    the installed 0.5.6 shows \"Update available\" for 0.5.7")


def test_same_version(driver, site):
    site.serve("same")
    app = App(driver, LAUNCHER)
    try:
        check(wait_for(lambda: "/updates/tallyvane/latest.json" in site.requests, timeout=30),
              "the manifest was never fetched")
        app.wait_for_engine()
        time.sleep(2)
        check(not app.find('[data-testid="update-dialog"]'), "a manifest for 0.5.6 offered an update to 0.5.6")
        check(not site.archive_requests(), "an archive was downloaded without asking")
        print("ok    a manifest with the running version offers nothing")
    finally:
        app.close()


def test_bad_signature(driver, site):
    site.serve("bad")
    app = App(driver, LAUNCHER)
    try:
        wait_for_offer(app)
        app.click('[data-testid="update-install"]')
        check(wait_for(lambda: app.css_text('[data-testid="update-error"]'), timeout=60),
              "no error line after installing a wrongly signed archive")
        error = app.css_text('[data-testid="update-error"]')
        check(error == "The signature verification failed", f"error line {error!r}")
        check(app.script("return document.querySelector('[data-testid=\"update-error\"]').className") == "update-error",
              "the error line is not styled update-error")
        check(site.archive_requests(), "the archive was never downloaded")
        check(link("current") == "0.5.6", f"current points at {link('current')}")
        check(not os.path.exists(os.path.join(LIB, "0.5.7")), "0.5.7 was unpacked")
        check(not [n for n in os.listdir(LIB) if n.startswith(".staging")], f"leftovers in {os.listdir(LIB)}")
        check(exe_of(app.pid()) == os.path.join(LIB, "0.5.6", "ledgerloft"), "0.5.6 is not running any more")
        check(launcher_version() == "Ledgerloft 0.5.6", f"--version says {launcher_version()!r}")
        button = app.css_text('[data-testid="update-install"]')
        check(button == "Install update", f"the install button reads {button!r}")
        print("ok    a wrongly signed archive: \"The signature verification failed\", 0.5.6 stays")
        app.click('[data-testid="update-later"]')
        check(wait_for(lambda: not app.find('[data-testid="update-dialog"]')), "\"Later\" left the dialog open")
        print("ok    \"Later\" closes the dialog")
    finally:
        app.close()


def test_update_and_relaunch(driver, site):
    site.serve("good")
    app = App(driver, LAUNCHER)
    old_pid = None
    try:
        old_pid = app.pid()
        wait_for_offer(app)
        # Unsaved changes: a new workbook is dirty.
        app.wait_for_engine()
        app.keys((CTRL, "n"))
        check(wait_for(lambda: app.script("return document.querySelector('.app').dataset.dirty") == "1"),
              "the new workbook is not dirty")
        app.record_progress()
        app.click('[data-testid="update-install"]')
        check(wait_for(lambda: app.find('[data-testid="unsaved-dialog"]'), timeout=60),
              "no unsaved-changes question before the relaunch: " + repr(app.css_text('[data-testid="update-error"]')))
        seen = app.progress_seen()
        check(seen == ["Downloading…", "Installing…", "Restarting…"], f"progress texts seen: {seen}")
        print("ok    \"Install update\" shows Downloading…, Installing…, Restarting…")
        check(link("current") == "0.5.7" and link("previous") == "0.5.6",
              f"after the install current={link('current')} previous={link('previous')}")

        check(app.css_text('.unsaved-actions button:nth-child(3)') == "Cancel", "no Cancel button")
        app.click('.unsaved-actions button:nth-child(3)')
        check(wait_for(lambda: not app.find('[data-testid="unsaved-dialog"]')), "the question stayed open")
        time.sleep(1)
        check(exe_of(old_pid) == os.path.join(LIB, "0.5.6", "ledgerloft"), "the app did not keep running on 0.5.6")
        check(app.find('[data-testid="update-dialog"]'), "the update dialog went away")
        check(app.css_text('[data-testid="update-install"]') == "Install update", "the install button is not usable")
        check(app.script("return document.querySelector('[data-testid=\"update-install\"]').disabled") is False,
              "the install button is disabled")
        check(app.find('[data-testid="update-later"]'), "\"Later\" is hidden")
        check(not app.find('[data-testid="update-progress"]'), "the progress line stayed")
        print("ok    unsaved changes + \"Cancel\": the app keeps running, the dialog stays usable")

        app.click('[data-testid="update-install"]')
        check(wait_for(lambda: app.find('[data-testid="unsaved-dialog"]'), timeout=60), "no question the second time")
        check(app.css_text('.unsaved-actions button:nth-child(2)') == "Don't Save", "no Don't Save button")
        # This click ends the process (it relaunches), so the driver can lose
        # the page before it answers; the exit code and the relaunch below are
        # what shows the click worked.
        try:
            app.click('.unsaved-actions button:nth-child(2)')
        except Failure as e:
            print(f"note  the click that ends the app was answered with: {e}")
        code = app.exit_code(timeout=30)
        check(code == 0, f"the old process ended with {code}")
        new_exe = os.path.join(LIB, "0.5.7", "ledgerloft")
        relaunched = wait_for(lambda: processes_running(new_exe), timeout=30)
        check(relaunched, "no 0.5.7 process after the relaunch")
        check(launcher_version() == "Ledgerloft 0.5.7", f"--version says {launcher_version()!r}")
        check(link("current") == "0.5.7", f"current points at {link('current')}")
        # Its first page load counts as a good start: the old version goes.
        check(wait_for(lambda: not os.path.exists(os.path.join(LIB, "0.5.6")) and link("previous") is None,
                       timeout=60), f"0.5.6 was not removed after 0.5.7 started: {os.listdir(LIB)}")
        print(f"ok    relaunched into 0.5.7 (pid {relaunched[0]}), current -> 0.5.7, --version 0.5.7")
        stop(relaunched)
    finally:
        app.close()


def main():
    site = Site()
    driver = Driver()
    try:
        check(launcher_version() == "Ledgerloft 0.5.6", f"installed --version: {launcher_version()!r}")
        test_same_version(driver, site)
        test_bad_signature(driver, site)
        test_update_and_relaunch(driver, site)
        print("update e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        return 1
    finally:
        driver.stop()
        site.server.shutdown()
        # Whatever the relaunch started from this prefix ends with the test.
        for version in os.listdir(LIB) if os.path.isdir(LIB) else []:
            stop(processes_running(os.path.join(LIB, version, "ledgerloft")))


if __name__ == "__main__":
    sys.exit(main())
