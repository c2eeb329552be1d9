#!/usr/bin/env python3
"""Account sign-in and settings sync, end to end in the real application.

Two profiles (two HOMEs, each with its own Secret Service on its own session
bus and its own default browser) run build/bin/ledgerloft against the local
account service of tests/account. The "browser" is a script registered as
the https/http handler: it follows the authorize URL, whose answer redirects
to the app's loopback callback.

  1. Profile A signs in from Help > Kivo Works Account…, sets a passphrase
     and picks the Miami palette (View menu ids as the host sends them); the encrypted record
     reaches the service.
  2. Profile B signs in as the same user, is refused a wrong passphrase,
     unlocks with the right one and receives the palette.
  3. The vault is reset on the service; B's next change meets 409 and asks
     for a new passphrase, which sets up a new vault.
  4. B signs out: the stored secret is gone and the service saw the logout.
Secrets never reach the preference store or the application's output.
"""

import base64
import json
import os
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
from driver import Driver, Failure, Host, check, wait_for  # noqa: E402

ROOT = os.environ["LL_ROOT"]
BIN_DIR = os.environ["LL_HOST_BIN_DIR"]
SCRATCH = os.environ["LL_SCRATCH"]
W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
USER = {"id": "usr_e2e", "displayName": "Eve Example"}
PASSPHRASE = "maple river 2026 lantern"


class Service:
    def __init__(self):
        port_file = os.path.join(SCRATCH, "service-port")
        self.log = open(os.path.join(SCRATCH, "service.log"), "w")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests/account/account_service.py"), "--port-file", port_file],
            stdout=subprocess.DEVNULL, stderr=self.log)
        check(wait_for(lambda: os.path.exists(port_file), timeout=10), "the account service did not start")
        self.origin = "http://127.0.0.1:" + open(port_file).read().strip()

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method=method)
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read() or b"null")

    def state(self):
        return self.call("GET", "/test/state")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


def make_profile(name, origin):
    """A HOME with a default browser of its own and a launcher for the app."""
    home = os.path.join(SCRATCH, name)
    data, config = os.path.join(home, ".local/share"), os.path.join(home, ".config")
    os.makedirs(os.path.join(data, "applications"))
    os.makedirs(config)
    browser = os.path.join(home, "browser.sh")
    with open(browser, "w") as f:
        f.write("#!/bin/sh\n"
                f'echo "$1" >> "{home}/browser.log"\n'
                # Like a real browser, ask the callback's server for its icon
                # first: a 404, and the listener keeps waiting.
                'port=$(printf %s "$1" | sed -n "s/.*redirect_uri=http%3A%2F%2F127.0.0.1%3A\\([0-9]*\\).*/\\1/p")\n'
                f'curl -s -o /dev/null -w "%{{http_code}}" "http://127.0.0.1:$port/favicon.ico" > "{home}/favicon-status"\n'
                # Follow the authorize page's redirect to the loopback callback.
                f'exec curl -s -L --max-redirs 2 -o "{home}/browser-page.html" "$1"\n')
    os.chmod(browser, 0o755)
    with open(os.path.join(data, "applications", "testbrowser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test Browser\n"
                f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=testbrowser.desktop\n"
                "x-scheme-handler/https=testbrowser.desktop\n")
    launcher = os.path.join(home, "launch-ledgerloft.sh")
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\n"
                f'export HOME="{home}" XDG_DATA_HOME="{data}" XDG_CONFIG_HOME="{config}" '
                f'XDG_CACHE_HOME="{home}/.cache" LL_KEYRING_HOME="{home}" '
                f'LEDGERLOFT_ACCOUNT_ORIGIN="{origin}"\n'
                f'exec "{ROOT}/tests/account/with-keyring.sh" "{BIN_DIR}/ledgerloft" "$@" '
                f'2>>"{home}/app-stderr.log"\n')
    os.chmod(launcher, 0o755)
    return home, launcher


class App(Host):
    def find(self, css):
        found = self.driver.request("POST", self.base + "/elements", {"using": "css selector", "value": css})
        return found[0][W3C_ELEMENT] if found else None

    def click(self, css):
        el = wait_for(lambda: self.find(css), timeout=15)
        check(el, f"no element {css}")
        self.driver.request("POST", f"{self.base}/element/{el}/click", {})

    def click_text(self, label):
        el = wait_for(lambda: self.script(
            "return Array.from(document.querySelectorAll('.kivo-account-panel button'))"
            ".some(b => b.textContent === arguments[0] && !b.disabled)", label), timeout=20)
        check(el, f"no enabled button {label!r}: {self.panel_text()!r}")
        self.script("Array.from(document.querySelectorAll('.kivo-account-panel button'))"
                    ".find(b => b.textContent === arguments[0]).click()", label)

    def type_into(self, css, text):
        el = wait_for(lambda: self.find(css), timeout=15)
        check(el, f"no element {css}")
        self.driver.request("POST", f"{self.base}/element/{el}/clear", {})
        self.driver.request("POST", f"{self.base}/element/{el}/value", {"text": text})

    def text(self, testid):
        return self.script(f"const e = document.querySelector('[data-testid=\"{testid}\"]'); return e && e.textContent")

    def heading(self):
        return self.script("const e = document.getElementById('kivo-account-title'); return e && e.textContent")

    def panel_text(self):
        return self.script("const e = document.querySelector('.kivo-account-panel'); return e && e.innerText")

    def wait_note(self, note, timeout=30):
        check(wait_for(lambda: self.text("kivo-account-note") == note, timeout=timeout),
              f"expected the note {note!r}; the panel shows {self.panel_text()!r}")

    def screenshot(self, name):
        data = self.driver.request("GET", self.base + "/screenshot")
        with open(os.path.join(SCRATCH, name), "wb") as f:
            f.write(base64.b64decode(data))

    def storage(self):
        return self.script("const o = {}; for (let i = 0; i < localStorage.length; i++) {"
                           " const k = localStorage.key(i); o[k] = localStorage.getItem(k); } return o")


def menu(app, item):
    """A native menu choice as the host delivers it: the "app-menu" event with
    the item's id (the menu itself is exercised by tests/e2e/host)."""
    app.script("window.__TALLYVANE__.__dispatch('app-menu', arguments[0])", item)


def open_account_panel(app):
    menu(app, "help-account")
    check(wait_for(lambda: app.find(".kivo-account-panel"), timeout=10), "Help > Kivo Works Account… opened nothing")


def stored_secret(app):
    return app.call("kivo_account_get_secret", {"appId": "kivo-ledgerloft"})


def sign_in(app, home):
    open_account_panel(app)
    check(app.heading() == "Sign in to Kivo Works", f"heading {app.heading()!r}")
    app.click_text("Sign in with a passkey…")
    check(wait_for(lambda: app.heading() == "Signed in as " + USER["displayName"], timeout=30),
          f"sign-in did not finish: {app.panel_text()!r}; browser log: {read(os.path.join(home, 'browser.log'))!r}")
    check(read(os.path.join(home, "favicon-status")) == "404", "the listener did not answer 404 for the icon")
    page = read(os.path.join(home, "browser-page.html"))
    check("You can go back to the app." in page, f"the browser got {page[:200]!r}")


def wait_meta(app, start):
    # The vault's state arrives with the first sync, just after sign-in.
    check(wait_for(lambda: (app.text("kivo-account-meta") or "").startswith(start), timeout=20),
          f"expected a text starting {start!r}; the panel shows {app.panel_text()!r}")


def read(path):
    return open(path).read() if os.path.exists(path) else ""


def no_secrets_leaked(app, home, secret_text):
    secret = json.loads(secret_text)
    values = [secret["refreshToken"]] + ([secret["vaultKey"]] if "vaultKey" in secret else [])
    stored = json.dumps(app.storage())
    output = read(os.path.join(home, "app-stderr.log"))
    for v in values:
        check(v not in stored, "a secret is in the preference store")
        check(v not in output, "a secret is in the application's output")


def main():
    service = Service()
    service.call("POST", "/test/user", USER)
    driver = Driver()
    app = None
    try:
        # ---- profile A: sign in, set up, change the palette ----
        home_a, launch_a = make_profile("profile-a", service.origin)
        app = App(driver, launch_a)
        sign_in(app, home_a)
        url = read(os.path.join(home_a, "browser.log")).strip()
        check(url.startswith(service.origin + "/app/authorize?app=kivo-ledgerloft&redirect_uri=http%3A%2F%2F127.0.0.1%3A"),
              f"authorize URL {url!r}")
        check("&code_challenge_method=S256&device=" in url, f"authorize URL {url!r}")
        wait_meta(app, "Choose a sync passphrase.")
        app.type_into("[data-testid='kivo-account-input']", PASSPHRASE)
        app.type_into("[data-testid='kivo-account-input-again']", PASSPHRASE)
        app.click_text("Turn on encrypted sync")
        app.wait_note("Encrypted sync is on.", timeout=60)
        check(wait_for(lambda: "Last synced " in (app.panel_text() or ""), timeout=20), app.panel_text())
        app.screenshot("panel-signed-in.png")
        secret_a = stored_secret(app)
        check(secret_a is not None and '"vaultKey"' in secret_a, "no vault key in the credential store")
        app.click(".kivo-account-close")

        puts = service.state()["counts"].get("PUT /api/settings/", 0)
        menu(app, "view-palette-miami")
        check(wait_for(lambda: app.storage().get("tallyvane.palette") == "miami", timeout=10),
              f"the palette was not stored: {app.storage()}")
        check(wait_for(lambda: service.state()["counts"].get("PUT /api/settings/", 0) == puts + 1, timeout=15),
              "the palette change was not pushed")
        record = service.state()["settings"]["usr_e2e|kivo-ledgerloft"]
        check("miami" not in json.dumps(record), "the service holds the palette in the clear")
        no_secrets_leaked(app, home_a, secret_a)
        app.close()
        app = None

        # ---- profile B: same user, wrong then right passphrase ----
        home_b, launch_b = make_profile("profile-b", service.origin)
        app = App(driver, launch_b)
        check(stored_secret(app) is None, "profile B starts with a secret")
        sign_in(app, home_b)
        wait_meta(app, "Enter your sync passphrase")
        app.screenshot("panel-locked.png")
        app.type_into("[data-testid='kivo-account-input']", "not the passphrase")
        app.click_text("Unlock sync")
        app.wait_note("That passphrase doesn't match. Try again.", timeout=60)
        check('"vaultKey"' not in stored_secret(app), "a wrong passphrase stored a key")
        app.type_into("[data-testid='kivo-account-input']", PASSPHRASE)
        app.click_text("Unlock sync")
        app.wait_note("Encrypted sync is on.", timeout=60)
        check(wait_for(lambda: app.storage().get("tallyvane.palette") == "miami", timeout=10),
              f"the palette did not arrive: {app.storage()}")
        check(app.script("return document.documentElement.dataset.palette") == "miami", "the palette is not applied")

        # ---- the vault is reset on the account page: 409, new passphrase ----
        old_vault = service.state()["vaults"]["usr_e2e"]["id"]
        service.call("POST", "/test/reset-vault", {"id": USER["id"]})
        menu(app, "view-palette-mac")
        app.wait_note("Encrypted sync was reset. Choose a new sync passphrase.", timeout=20)
        check(app.text("kivo-account-meta").startswith("Choose a sync passphrase."), app.panel_text())
        check('"vaultKey"' not in stored_secret(app), "the old vault key was kept")
        check(app.storage().get("tallyvane.palette") == "mac", "the local palette changed on reset")
        app.type_into("[data-testid='kivo-account-input']", "a fresh start 2026")
        app.type_into("[data-testid='kivo-account-input-again']", "a fresh start 2026")
        app.click_text("Turn on encrypted sync")
        app.wait_note("Encrypted sync is on.", timeout=60)
        state = service.state()
        check(state["vaults"]["usr_e2e"]["id"] != old_vault, "no new vault")
        check(state["settings"]["usr_e2e|kivo-ledgerloft"]["vid"] == state["vaults"]["usr_e2e"]["id"],
              "the settings were not pushed to the new vault")
        secret_b = stored_secret(app)
        no_secrets_leaked(app, home_b, secret_b)

        # ---- sign out ----
        logouts = state["counts"].get("POST /api/logout", 0)
        app.click_text("Sign out")
        check(wait_for(lambda: app.heading() == "Sign in to Kivo Works", timeout=10), app.panel_text())
        check(wait_for(lambda: stored_secret(app) is None, timeout=10), "the secret is still stored")
        check(wait_for(lambda: service.state()["counts"].get("POST /api/logout", 0) == logouts + 1, timeout=10),
              "no logout call")
        check(service.state()["counts"].get("pkce-refused", 0) == 0, "a PKCE verifier was refused")
        print("account e2e: ok")
        return 0
    except Failure as e:
        print(f"account e2e: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if app is not None:
            app.close()
        driver.stop()
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
