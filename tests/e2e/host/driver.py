#!/usr/bin/env python3
"""End-to-end tests of the desktop host, driven through WebKitWebDriver.

Runs inside `xvfb-run -a` (see run.sh). Starts the real host executables:
`ledgerloft` (with the real UI) and `ledgerloft_e2e` (the same host around
tests/e2e/host/page, a page that records every host event it receives).
Exits non-zero when a check fails.
"""

import ctypes
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

BIN_DIR = os.environ["LL_HOST_BIN_DIR"]
WORK = tempfile.mkdtemp(prefix="ll-host-e2e-")
ORIGIN = "tallyvane://localhost/"



class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout=10.0, step=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """A WebKitWebDriver process and the W3C WebDriver calls the tests use."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        wait_for(lambda: self._reachable(), timeout=10)

    def _reachable(self):
        try:
            self.request("GET", "/status")
            return True
        except Exception:
            return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
            headers={"Content-Type": "application/json"},
        )
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise Failure(f"WebDriver {method} {path}: {e.code} {e.read()[:300]!r}")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Host:
    """One run of a host executable under an automation session.

    The executable is started through a small wrapper that records its pid
    and exit code, because the driver only knows the wrapper.
    """

    def __init__(self, driver, executable, args=(), close_tips=True):
        self.driver = driver
        self.dir = tempfile.mkdtemp(dir=WORK)
        self.exit_file = os.path.join(self.dir, "exit-code")
        self.pid_file = os.path.join(self.dir, "pid")
        wrapper = os.path.join(self.dir, "launch.sh")
        with open(wrapper, "w") as f:
            f.write(
                "#!/bin/sh\n"
                + f'"{os.path.join(BIN_DIR, executable)}" "$@" &\n'
                + f'echo $! > "{self.pid_file}"\n'
                + "wait $!\n"
                + f'echo $? > "{self.exit_file}"\n'
            )
        os.chmod(wrapper, 0o755)
        self.started_at = time.time()
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": wrapper, "args": list(args)}}}}
        self.session = driver.request("POST", "/session", caps)["sessionId"]
        self.base = f"/session/{self.session}"
        check(wait_for(lambda: self.script("return document.readyState") == "complete"), "page did not load")
        if close_tips:
            self.close_tips()

    def close_tips(self):
        """The application greets a new profile with its tips: close them, as a
        user does once, so that they neither cover the window nor come back."""
        if not wait_for(lambda: self.script("return !!document.querySelector('[data-testid=\"app\"]')"), timeout=5):
            return  # not the application's page
        if wait_for(lambda: self.script("return !!document.querySelector('[data-testid=\"tips-dialog\"]')"),
                    timeout=3):
            self.script("for (const b of document.querySelectorAll('[data-testid=\"tips-dialog\"] button'))"
                        " if (b.textContent === 'Close' || b.textContent === 'Get started') { b.click(); break; }")
            wait_for(lambda: self.script("return !document.querySelector('[data-testid=\"tips-dialog\"]')"))

    def script(self, source, *args):
        return self.driver.request("POST", self.base + "/execute/sync", {"script": source, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls a host command through the page's bridge: (ok, value or error text)."""
        result = self.driver.request("POST", self.base + "/execute/async", {
            "script": "const done = arguments[2];"
                      "window.__TALLYVANE__.invoke(arguments[0], arguments[1])"
                      ".then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));",
            "args": [command, {} if args is None else args],
        })
        return result["ok"], result.get("value", result.get("error"))

    def call(self, command, args=None):
        ok, value = self.invoke(command, args)
        check(ok, f"{command} failed: {value}")
        return value

    def invoke_last(self, command, args=None):
        """Calls a command that may end the process before its reply arrives."""
        try:
            self.invoke(command, args)
        except Failure:
            pass

    def events(self):
        return self.script("return window.__events || []")

    def keys(self, *chords):
        """Presses each chord (a list of keys held together) in turn."""
        actions = []
        for chord in chords:
            actions += [{"type": "keyDown", "value": k} for k in chord]
            actions += [{"type": "keyUp", "value": k} for k in reversed(chord)]
        self.driver.request("POST", self.base + "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def exit_code(self, timeout=10):
        def read():
            if os.path.exists(self.exit_file):
                text = open(self.exit_file).read().strip()
                return text if text else None
            return None
        code = wait_for(read, timeout=timeout)
        return None if code is None else int(code)

    def close(self):
        try:
            self.driver.request("DELETE", self.base, timeout=15)
        except Exception:
            pass
        # The driver ends only the wrapper; end the host it started too.
        try:
            pid = int(open(self.pid_file).read())
            if not os.path.exists(self.exit_file):
                os.kill(pid, 15)
                wait_for(lambda: os.path.exists(self.exit_file), timeout=5)
        except (OSError, ValueError):
            pass


class XKeyboard:
    """Real key presses through the X server's XTEST extension.

    WebDriver key actions are handed straight to the page and never pass the
    native window, so they cannot show that menu accelerators work while the
    web view has focus; keys from the X server do.
    """

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "cannot open the X display")

    def point_at(self, x, y):
        # Without a window manager the keyboard follows the pointer.
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def press(self, *chords):
        """Each chord is a list of X key names held together, e.g. ["Control_L", "s"]."""
        for chord in chords:
            codes = [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(k.encode())) for k in chord]
            check(all(codes), f"unknown key in {chord}")
            for code in codes:
                self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
            for code in reversed(codes):
                self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
            self.x11.XFlush(self.display)
            time.sleep(0.15)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def x_window_geometry():
    """Windows on the display: (title, width, height, x, y)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [(m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5)))
            for m in re.finditer(r'"([^"]*)":.*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree)]


def x_windows():
    """Windows on the display: (title, width, height)."""
    return [g[:3] for g in x_window_geometry()]


# ---- tests ---------------------------------------------------------------

def test_version():
    out = subprocess.run([os.path.join(BIN_DIR, "ledgerloft"), "--version"], capture_output=True, text=True)
    check(out.stdout == "Ledgerloft 0.5.6\n", f"--version printed {out.stdout!r}")


def test_main_window(driver):
    host = Host(driver, "ledgerloft")
    try:
        url = driver.request("GET", host.base + "/url")
        check(url.startswith(ORIGIN), f"the UI came from {url}")
        check(wait_for(lambda: ("Ledgerloft", 1400, 900) in x_windows()),
              f"no 1400x900 window titled Ledgerloft: {x_windows()}")
        size = host.script("return [window.outerWidth, window.outerHeight]")
        check(size[0] == 1400, f"window width seen by the page: {size}")
        # The page's own scripts and style come from the embedded table too.
        status = host.script("return fetch('/index.html').then(r => r.status)")
        check(status == 200, f"index.html answered {status}")
        missing = host.script("return fetch('/no/such/file.js').then(r => r.status)")
        check(missing == 404, f"a missing asset answered {missing}")
    finally:
        host.close()


def test_bridge_commands(driver):
    host = Host(driver, "ledgerloft_e2e")
    try:
        config = os.environ["XDG_CONFIG_HOME"]
        check(host.call("get_recent_files") == [], "recent files not empty on a fresh profile")
        check(os.path.isdir(os.path.join(config, "com.tallyvane.desktop")), "data folder not created")
        added = host.call("add_recent_file", {"path": "/w/Book.xlsx"})
        check(added == [{"path": "/w/Book.xlsx", "name": "Book.xlsx"}], f"add_recent_file gave {added}")
        text = open(os.path.join(config, "com.tallyvane.desktop", "recent-files.json")).read()
        check(text == '[\n  {\n    "path": "/w/Book.xlsx",\n    "name": "Book.xlsx"\n  }\n]', repr(text))

        target = os.path.join(WORK, "bridge", "new", "b.bin")
        check(host.call("write_file_bytes", {"path": target, "contents": [0, 1, 254, 255]}) is None, "write result")
        check(open(target, "rb").read() == bytes([0, 1, 254, 255]), "bytes on disk")
        check(host.call("read_file_bytes", {"path": target}) == [0, 1, 254, 255], "read back")
        stat = host.call("file_stat", {"path": target})
        check(stat["size"] == 4 and abs(stat["mtime_ms"] - os.stat(target).st_mtime * 1000) < 1, f"stat {stat}")
        check(host.call("read_file_if_exists", {"path": target + ".none"}) is None, "missing file not null")

        ok, error = host.invoke("read_file_bytes", {"path": target + ".none"})
        check(not ok and error == f"Could not read {target}.none: No such file or directory (os error 2)", error)
        ok, error = host.invoke("read_file_bytes", {})
        check(not ok and error.startswith("invalid args `path` for command `read_file_bytes`"), error)
        ok, error = host.invoke("write_file_bytes", {"path": target, "contents": "abc"})
        check(not ok and error.startswith("invalid args `contents`"), error)
        ok, error = host.invoke("no_such_command")
        check(not ok and "no_such_command" in error, error)
        check(host.call("app_data_file", {"name": "x.json"}) == os.path.join(config, "com.tallyvane.desktop", "x.json"),
              "app_data_file")
        check(host.call("kivo_apps_default_roots") == [], "no Kivo Apps folder exists here")

        for url in ["file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm"]:
            ok, error = host.invoke("shell:open_url", {"url": url})
            check(not ok, f"open_url accepted {url}")

        scale = host.driver.request("POST", host.base + "/execute/async", {
            "script": "window.__TALLYVANE__.window.scaleFactor().then(arguments[0])", "args": []})
        check(scale == 1, f"scale factor {scale}")
    finally:
        host.close()


def test_file_transfer(driver):
    """File contents cross as raw bytes over the app scheme, only for the bridge."""
    host = Host(driver, "ledgerloft_e2e")
    try:
        target = os.path.join(WORK, "transfer", "new", "t.bin")
        body = ("t.files.write(%s, new Uint8Array([0, 1, 254, 255]))"
                ".then(() => t.files.read(%s)).then(b => done(Array.from(new Uint8Array(b))), e => done('failed: ' + e))"
                % (json.dumps(target), json.dumps(target)))
        check(run_async(host, body) == [0, 1, 254, 255], "raw bytes did not round-trip")
        check(open(target, "rb").read() == bytes([0, 1, 254, 255]), "bytes on disk")
        # A write naming a state the file no longer has is refused with its present state.
        stale = run_async(host, "t.files.write(%s, new Uint8Array([9]), { size: 99, mtime_ms: 1 }).then(done, e => done('failed: ' + e))"
                          % json.dumps(target))
        check(isinstance(stale, dict) and stale.get("changed", {}).get("size") == 4, f"stale write answered {stale}")
        check(open(target, "rb").read() == bytes([0, 1, 254, 255]), "a stale write reached the disk")
        missing = run_async(host, "t.files.read(%s).then(() => done('read'), e => done(e))" % json.dumps(target + ".none"))
        check(missing == f"Could not read {target}.none: No such file or directory (os error 2)", missing)
        # Without the bridge's header (what an element of a page could send),
        # or with the wrong method, nothing is read or written.
        other = os.path.join(WORK, "transfer", "other.bin")
        answers = run_async(host, """
            const q = (op, path) => '/.files/' + op + '?path=' + encodeURIComponent(path);
            Promise.all([
              fetch(q('write', %s), { method: 'POST', body: new Uint8Array([7]) }).then(r => r.status),
              fetch(q('read', %s)).then(r => r.status),
              fetch(q('write', %s), { headers: { 'X-Tallyvane-Bridge': '1' } }).then(r => r.status),
            ]).then(done, e => done(String(e)));""" % (json.dumps(other), json.dumps(target), json.dumps(other)))
        check(answers == [403, 403, 405], f"unmarked transfers answered {answers}")
        check(not os.path.exists(other), "an unmarked write reached the disk")
    finally:
        host.close()


def run_async(host, body):
    """Runs `body` in the page with `w` (this window) and `done` (the result callback)."""
    return host.driver.request("POST", host.base + "/execute/async", {
        "script": "const done = arguments[arguments.length - 1]; const t = window.__TALLYVANE__; const w = t.window;"
                  + body, "args": []})


def test_window_operations(driver):
    host = Host(driver, "ledgerloft_e2e")
    try:
        run_async(host, "window.__sizes = []; window.__moves = [];"
                        "w.onResized(s => window.__sizes.push(s)); w.onMoved(p => window.__moves.push(p));"
                        "w.setTitle('Book.xlsx - Ledgerloft').then(() => w.setSize(1000, 700))"
                        ".then(() => w.setPosition(50, 60)).then(done)")
        check(wait_for(lambda: ("Book.xlsx - Ledgerloft", 1000, 700) in x_windows()),
              f"title and size not applied: {x_windows()}")
        check(run_async(host, "w.innerSize().then(done)") == {"width": 1000, "height": 700}, "inner size")
        check(wait_for(lambda: run_async(host, "w.outerPosition().then(done)") == {"x": 50, "y": 60}),
              "outer position")
        check(wait_for(lambda: {"width": 1000, "height": 700} in host.script("return window.__sizes")),
              f"no resized notification: {host.script('return window.__sizes')}")
        check(wait_for(lambda: {"x": 50, "y": 60} in host.script("return window.__moves")),
              f"no moved notification: {host.script('return window.__moves')}")
    finally:
        host.close()


def test_close_request_reaches_the_page(driver):
    host = Host(driver, "ledgerloft_e2e")
    try:
        # The page cancels the first request, then lets the next one through.
        host.script("window.__asked = 0; window.__TALLYVANE__.window.onCloseRequested(async (e) => {"
                    "  window.__asked += 1; if (window.__asked === 1) e.preventDefault(); });")
        time.sleep(0.3)
        host.call("shell:close")
        check(wait_for(lambda: host.script("return window.__asked") == 1), "the close request did not reach the page")
        time.sleep(0.5)
        check(not os.path.exists(host.exit_file), "the window closed although the page cancelled")
        # A reloaded page has not asked to see close requests: the window closes.
        # The reload starts after the script has answered (a reload inside it
        # can unload the page before WebDriver hears back), and the page may
        # be between documents while it is asked.
        host.script("setTimeout(() => location.reload(), 0)")

        def reloaded():
            try:
                return host.script("return document.readyState === 'complete' && window.__asked === undefined")
            except Failure:
                return False

        check(wait_for(reloaded), "the page did not reload")
        host.invoke_last("shell:close")
        check(host.exit_code() == 0, "closing the last window of a clean document did not end the process")
    finally:
        host.close()


def test_further_windows_get_every_event(driver):
    host = Host(driver, "ledgerloft_e2e")
    keyboard = XKeyboard()
    try:
        ok, error = host.invoke("shell:create_window", {"label": "other", "title": "x"})
        check(not ok and "tallyvane-" in error, f"a window outside the naming rule was made: {error}")
        host.call("shell:create_window", {"label": "tallyvane-2", "title": "Second", "width": 600, "height": 400})
        check(wait_for(lambda: ("Second", 600, 400) in x_windows()), f"second window missing: {x_windows()}")
        # Its page writes its empty event list once it has loaded and listens.
        mirror = os.path.join(os.environ["XDG_CONFIG_HOME"], "com.tallyvane.desktop", "tallyvane-2-events.json")
        check(wait_for(lambda: os.path.exists(mirror), timeout=30), "the second window's page did not load")
        time.sleep(1.0)
        # Keys go to the second window (under the pointer); its menu event
        # reaches both windows.
        keyboard.point_at(300, 200)
        keyboard.press(["Control_L", "Shift_L", "n"])
        check(wait_for(lambda: [e["payload"] for e in host.events()] == ["window-new"]),
              f"main window got {host.events()}")
        check(wait_for(lambda: os.path.exists(mirror) and "window-new" in open(mirror).read()),
              "the second window did not receive the event")
    finally:
        keyboard.close()
        host.close()


def test_file_dialogs(driver):
    folder = os.path.join(WORK, "dialogs")
    os.makedirs(folder)
    open(os.path.join(folder, "pick.xlsx"), "w").close()
    host = Host(driver, "ledgerloft_e2e")
    keyboard = XKeyboard()

    def answer(title, options, kind, *keys):
        host.script(f"window.__answer = 'pending'; window.__TALLYVANE__.dialog.{kind}(arguments[0])"
                    ".then(v => window.__answer = v, e => window.__answer = 'error: ' + e)", options)
        check(wait_for(lambda: [g for g in x_window_geometry() if g[0] == title]), f"no dialog {title}: {x_windows()}")
        time.sleep(1.0)  # it is placed over its window after it first appears
        _, width, height, x, y = [g for g in x_window_geometry() if g[0] == title][0]
        keyboard.point_at(x + width // 2, y + height // 2)
        keyboard.press(*keys)
        check(wait_for(lambda: host.script("return window.__answer") != "pending"), f"{title} did not answer")
        return host.script("return window.__answer")

    try:
        filters = [{"name": "Excel", "extensions": ["xlsx", "xlsm", "xls"]}]
        picked = answer("Open workbook", {"multiple": False, "directory": False, "title": "Open workbook",
                                          "filters": filters, "defaultPath": folder + "/"},
                        "open", ["Control_L", "l"], *[[k] for k in ["p", "i", "c", "k", "period", "x", "l", "s", "x"]],
                        ["Return"])
        check(picked == os.path.join(folder, "pick.xlsx"), f"open dialog answered {picked!r}")
        saved = answer("Save workbook", {"title": "Save workbook", "defaultPath": os.path.join(folder, "Book.xlsx"),
                                         "filters": [{"name": "Excel", "extensions": ["xlsx"]}]},
                       "save", ["Return"])
        check(saved == os.path.join(folder, "Book.xlsx"), f"save dialog answered {saved!r}")
        cancelled = answer("Save workbook", {"title": "Save workbook"}, "save", ["Escape"])
        check(cancelled is None, f"a cancelled dialog answered {cancelled!r}")
    finally:
        keyboard.close()
        host.close()


def test_menu_and_accelerators(driver):
    host = Host(driver, "ledgerloft_e2e")
    keyboard = XKeyboard()
    try:
        host.script("document.getElementById('field').focus()")
        check(host.script("return document.activeElement.id") == "field", "the page's field has no focus")
        keyboard.point_at(700, 450)
        keyboard.press(["Control_L", "Shift_L", "s"])
        check(wait_for(lambda: [e["payload"] for e in host.events()] == ["file-save-as"]),
              f"Ctrl+Shift+S gave {host.events()}")
        # Platform items send nothing, and their keys stay with the page.
        keyboard.press(["Control_L", "a"], ["Control_L", "c"])
        time.sleep(0.5)
        check(len(host.events()) == 1, f"platform keys sent events: {host.events()}")
        # The View menu by keyboard: F10 opens File, Right twice reaches View,
        # and Theme: Warm is its thirteenth item (separators are skipped).
        keyboard.press(["F10"], ["Right"], ["Right"], *([["Down"]] * 13), ["Return"])
        check(wait_for(lambda: len(host.events()) == 2), f"menu choice not sent: {host.events()}")
        last = host.events()[1]
        check((last["event"], last["payload"]) == ("app-menu", "view-palette-warm"), f"menu choice gave {last}")
    finally:
        keyboard.close()
        host.close()


def visible_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True)
    return set(out.stdout.split())


def test_context_menu_keeps_only_editing_items(driver):
    """The web view's own menu (Back, Reload…) never shows; a text field keeps Cut, Copy and Paste."""
    host = Host(driver, "ledgerloft_e2e")
    try:
        host.script("window.__pointer = null;"
                    "addEventListener('mousemove', e => { window.__pointer = [e.clientX, e.clientY]; });")
        subprocess.run(["xdotool", "mousemove", "700", "600"], check=True)
        subprocess.run(["xdotool", "mousemove", "701", "601"], check=True)
        seen = wait_for(lambda: host.script("return window.__pointer"))
        check(seen, "the page saw no pointer movement")
        dx, dy = 701 - seen[0], 601 - seen[1]
        before = visible_windows()
        subprocess.run(["xdotool", "click", "3"], check=True)
        # A menu takes a moment to map; give it ample time to show up.
        time.sleep(2.5)
        check(visible_windows() == before, "right-clicking the page showed a menu")
        field = host.script("const r = document.getElementById('field').getBoundingClientRect();"
                            "return [r.left + r.width / 2, r.top + r.height / 2]")
        subprocess.run(["xdotool", "mousemove", str(int(field[0] + dx)), str(int(field[1] + dy)), "click", "3"],
                       check=True)
        check(wait_for(lambda: len(visible_windows() - before) > 0, timeout=5),
              "right-clicking the text field showed no editing menu")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
    finally:
        host.close()


def test_preferences_persist_between_runs(driver):
    host = Host(driver, "ledgerloft_e2e")
    try:
        facts = host.script("localStorage.setItem('tallyvane.zoom', '1.5');"
                            "return [location.origin, window.isSecureContext, typeof crypto.subtle]")
        check(facts == ["tallyvane://localhost", True, "object"], f"origin facts {facts}")
        time.sleep(1.0)
        host.invoke_last("allow_app_exit")
        check(host.exit_code() == 0, "the host did not end")
    finally:
        host.close()
    host = Host(driver, "ledgerloft_e2e")
    try:
        check(host.script("return localStorage.getItem('tallyvane.zoom')") == "1.5", "the preference was lost")
    finally:
        host.close()


def test_startup_paths(driver):
    a = os.path.join(WORK, "a.xlsx")
    b = os.path.join(WORK, "b folder")
    open(a, "w").close()
    os.makedirs(b, exist_ok=True)
    open(os.path.join(WORK, "-x"), "w").close()
    host = Host(driver, "ledgerloft_e2e", [a, "-x", os.path.join(WORK, "missing.xlsx"), b])
    try:
        time.sleep(1.5)
        events = host.events()
        check([e["event"] for e in events] == ["app-open-path"], f"events {events}")
        check(events[0]["payload"] == [a, b], f"paths {events[0]['payload']}")
        check(events[0]["at"] / 1000 - host.started_at >= 0.4, "paths were sent before 400 ms")
    finally:
        host.close()

    host = Host(driver, "ledgerloft_e2e", [os.path.join(WORK, "missing.xlsx")])
    try:
        time.sleep(1.0)
        check(host.events() == [], f"a missing path produced {host.events()}")
    finally:
        host.close()


def test_exit_guard(driver):
    host = Host(driver, "ledgerloft_e2e")
    try:
        host.call("set_document_dirty", {"dirty": True})
        host.call("shell:exit", {"code": 0})
        check(wait_for(lambda: [e["event"] for e in host.events()] == ["app-exit-requested"]),
              f"no app-exit-requested: {host.events()}")
        time.sleep(0.5)
        check(not os.path.exists(host.exit_file), "the host exited while dirty")
        check(host.script("return 1 + 1") == 2, "the page stopped answering")
        host.invoke_last("allow_app_exit")
        check(host.exit_code() == 0, "allow_app_exit did not end the process with 0")
    finally:
        host.close()

    host = Host(driver, "ledgerloft_e2e")
    try:
        host.call("set_document_dirty", {"dirty": True})
        host.call("set_document_dirty", {"dirty": False})
        host.invoke_last("shell:exit", {"code": 3})
        check(host.exit_code(timeout=5) == 3, "a clean exit request was held")
    finally:
        host.close()


def test_failed_write_keeps_the_old_file(driver):
    # A full disk: a 256 KiB file system holding a 100 KiB workbook, and a
    # save of 300 KiB that cannot fit.
    disk = os.path.join(WORK, "small-disk")
    os.makedirs(disk)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                             capture_output=True, text=True)
    check(mounted.returncode == 0, f"cannot mount a small file system (needs root): {mounted.stderr.strip()}")
    host = None
    try:
        host = Host(driver, "ledgerloft_e2e")
        target = os.path.join(disk, "saved.xlsx")
        old = bytes(range(256)) * 400
        host.call("write_file_bytes", {"path": target, "contents": list(old)})
        ok, error = host.invoke("write_file_bytes", {"path": target, "contents": [7] * (300 * 1024)})
        check(not ok and error == f"Could not write {target}: No space left on device (os error 28)", error)
        check(open(target, "rb").read() == old, "the old file was damaged")
        check(os.listdir(disk) == ["saved.xlsx"], f"leftovers: {os.listdir(disk)}")
    finally:
        if host:
            host.close()
        subprocess.run(["umount", disk])


def main():
    only = sys.argv[1:]
    tests = [(name, fn) for name, fn in globals().items() if name.startswith("test_") and callable(fn)]
    tests = [(n, f) for n, f in tests if not only or n in only]
    driver = Driver()
    failed = []
    try:
        for name, fn in tests:
            started = time.time()
            try:
                fn() if fn.__code__.co_argcount == 0 else fn(driver)
                print(f"ok   {name} ({time.time() - started:.1f}s)", flush=True)
            except Exception as e:
                failed.append(name)
                print(f"FAIL {name}: {e}", flush=True)
                if not isinstance(e, Failure):
                    traceback.print_exc()
    finally:
        driver.stop()
        shutil.rmtree(WORK, ignore_errors=True)
    print(f"{len(tests) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
