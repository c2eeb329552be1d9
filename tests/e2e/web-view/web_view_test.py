#!/usr/bin/env python3
"""The real application's web view is locked down.

The page may run only its own scripts (the start-up script by its hash), may
talk to its own origin and the account service only, cannot navigate away,
open windows or frame other sites. Two local HTTP servers count what reaches
them: one is configured as the account service, the other stands for any
other site. Scripts are injected through WebKitWebDriver, as an attacker's
script inside the page would run.
"""

import http.server
import json
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
from driver import Driver, Failure, Host, check, wait_for, x_windows  # noqa: E402

import openpyxl  # noqa: E402


class Site:
    """A local HTTP server that records the path of every request."""

    def __init__(self):
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                body = b"reached"
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


def run_async(host, body):
    """Runs `body` in the page with `done` as its result callback."""
    return host.driver.request("POST", host.base + "/execute/async", {
        "script": "const done = arguments[arguments.length - 1];" + body, "args": []})


def main():
    account, elsewhere = Site(), Site()
    # The host reads the account service's origin from its environment, which
    # it inherits from the driver.
    os.environ["LEDGERLOFT_ACCOUNT_ORIGIN"] = account.origin
    work = tempfile.mkdtemp(prefix="ll-web-view-")
    book = os.path.join(work, "book.xlsx")
    wb = openpyxl.Workbook()
    wb.active["A1"] = 41
    wb.active["A2"] = "=A1+1"
    wb.save(book)
    driver = Driver()
    host = None

    def step(name):
        print(f"ok    {name}", flush=True)

    try:
        host = Host(driver, "ledgerloft", [book])
        # The engine (WebAssembly, no eval) runs under the policy.
        opened = wait_for(lambda: host.script(
            "const e = document.querySelector('[data-testid=\"doc-title\"]'); return e && e.textContent"
        ) == "book.xlsx", timeout=30)
        check(opened, "the workbook did not open under the policy")
        a2 = host.script("return document.querySelector('[data-testid=\"cell-A2\"]').textContent.trim()")
        check(a2 == "42", f"A2 shows {a2!r}")
        # The start-up script of index.html is inline and runs by its hash.
        started = host.script("return document.documentElement.getAttribute('data-app')")
        check(started == "tallyvane", f"the start-up script did not run: data-app={started!r}")
        host.script("window.__violations = [];"
                    "document.addEventListener('securitypolicyviolation', e => window.__violations.push("
                    "{directive: e.effectiveDirective, blocked: e.blockedURI}));")
        step("the start-up script and the engine run under the policy")

        policy = run_async(host, "fetch('/index.html').then(r => done(r.headers.get('Content-Security-Policy')),"
                                 " e => done('fetch failed: ' + e))")
        check(isinstance(policy, str) and policy.startswith("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"),
              f"policy served: {policy!r}")
        check(f"connect-src 'self' {account.origin};" in policy, f"policy served: {policy!r}")
        step("every page is served with the policy")

        # An injected inline script does not run.
        host.script("const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true';"
                    "document.head.appendChild(s);"
                    "const b = document.createElement('button'); b.setAttribute('onclick', 'window.__handlerRan = true');"
                    "document.body.appendChild(b); b.click(); b.remove();")
        time.sleep(0.5)
        ran = host.script("return [window.__inlineRan === true, window.__handlerRan === true]")
        check(ran == [False, False], f"injected inline script ran (element, handler): {ran}")
        blocked = host.script("return window.__violations.map(v => v.directive)")
        check(blocked.count("script-src-elem") == 1 and blocked.count("script-src-attr") == 1,
              f"violations reported: {blocked}")
        evaluated = host.script("try { return String(eval('6 * 7')); } catch (e) { return e.name; }")
        check(evaluated == "EvalError", f"eval gave {evaluated!r}")
        step("injected inline scripts and eval are blocked")

        # A fetch to any other origin is blocked before it leaves the page;
        # the account service's origin is reachable.
        other = run_async(host, f"fetch('{elsewhere.origin}/steal?d=1').then(r => done('status ' + r.status),"
                                " e => done('blocked: ' + e.name))")
        check(other == "blocked: TypeError", f"the remote fetch gave {other!r}")
        check(any(v["directive"] == "connect-src" and v["blocked"].startswith(elsewhere.origin)
                  for v in host.script("return window.__violations")),
              f"no connect-src violation: {host.script('return window.__violations')}")
        allowed = run_async(host, f"fetch('{account.origin}/ping').then(r => r.text()).then(done,"
                                  " e => done('blocked: ' + e.name))")
        check(allowed == "reached", f"the account service fetch gave {allowed!r}")
        check(account.requests == ["/ping"], f"the account service saw {account.requests}")
        step("a remote fetch is blocked, the account service is reachable")

        # No navigation away, no new window, no frame of another site.
        windows = x_windows()
        host.script(f"window.__opened = window.open('{elsewhere.origin}/window') === null;"
                    f"const f = document.createElement('iframe'); f.src = '{elsewhere.origin}/frame';"
                    "document.body.appendChild(f);")
        check(host.script("return window.__opened") is True, "window.open gave a window")
        host.script(f"setTimeout(() => {{ location.href = '{elsewhere.origin}/page'; }}, 0)")
        time.sleep(2.0)
        url = driver.request("GET", host.base + "/url")
        check(url.startswith("tallyvane://localhost/"), f"the window navigated to {url}")
        check(host.script("return document.querySelector('[data-testid=\"doc-title\"]').textContent") == "book.xlsx",
              "the page was replaced")
        check(x_windows() == windows, f"a window appeared: {x_windows()}")
        host.script("document.querySelectorAll('iframe').forEach(f => f.remove())")
        step("no navigation away, no new window, no foreign frame")

        check(elsewhere.requests == [], f"the other site was reached: {elsewhere.requests}")
        step("nothing reached the other site")
        print("web-view e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL  {e}")
        return 1
    finally:
        if host:
            host.close()
        driver.stop()
        account.stop()
        elsewhere.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
