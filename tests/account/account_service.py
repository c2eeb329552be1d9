#!/usr/bin/env python3
"""A local Kivo Works account service for tests, on 127.0.0.1 only.

It implements what the application relies on: the authorize page (which
approves at once as the test's chosen user and redirects to the loopback
callback), the token endpoint with PKCE S256 checks and rotating refresh
tokens, logout, the vault and the per-application settings records, with the
same members and status codes as the real service. It stores only what the
client sends: ciphertext, salts and check blobs.

Test controls (not part of the real service) live under /test/:
  POST /test/user   {"id", "displayName"}  who approves the next authorize
  POST /test/deny   {}                     the next authorize is refused
  POST /test/reset-vault {"id"}            the account page's "reset sync"
  GET  /test/state                         counters and records, for checks

    account_service.py [--port-file PATH]   prints "listening on PORT"
"""
import argparse
import base64
import hashlib
import json
import re
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlencode, urlsplit

APPS = {"kivo-ledgerloft", "kivo-recruit", "kivo-pipeline", "kivo-notes", "kivo-scheduler", "kivo-inbox"}
ACCESS_LIFETIME = 3600
CODE_LIFETIME = 300
REDIRECT = re.compile(r"^http://127\.0\.0\.1:[0-9]{1,5}/callback$")
B64URL = re.compile(r"^[A-Za-z0-9_-]+$")


def s256(verifier: str) -> str:
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii")).digest()).rstrip(b"=").decode()


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.users = {}
        self.approver = None
        self.deny_next = False
        self.codes = {}
        self.refresh = {}
        self.access = {}
        self.vaults = {}
        self.settings = {}
        self.counts = {}
        self.devices = []

    def count(self, key):
        self.counts[key] = self.counts.get(key, 0) + 1


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KivoTestAccount/1"

    def log_message(self, fmt, *args):
        # The request line carries codes and states; keep the log to paths.
        sys.stderr.write("account-service: %s %s\n" % (self.command, urlsplit(self.path).path))

    def answer(self, status, body=None, headers=()):
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if body is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.cors()
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 65536:
            raise ValueError("body too large")
        raw = self.rfile.read(length) if length else b""
        if not raw:
            return {}
        value = json.loads(raw)
        if not isinstance(value, dict):
            raise ValueError("not an object")
        return value

    def user(self):
        m = re.match(r"^Bearer (.+)$", self.headers.get("authorization") or "")
        if not m:
            return None
        entry = STATE.access.get(m.group(1))
        if not entry or entry["exp"] < time.time():
            return None
        return entry["user"]

    def issue(self, user_id):
        access = secrets.token_urlsafe(24)
        refresh = secrets.token_urlsafe(32)
        STATE.access[access] = {"user": user_id, "exp": time.time() + ACCESS_LIFETIME}
        STATE.refresh[refresh] = user_id
        user = STATE.users[user_id]
        return {
            "access_token": access,
            "expires_in": ACCESS_LIFETIME,
            "refresh_token": refresh,
            "user": {"id": user_id, "displayName": user["displayName"]},
        }

    def cors(self):
        # The application's page has its own origin; bearer tokens, no cookies.
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "authorization, content-type")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, PUT")
        self.send_header("Access-Control-Max-Age", "600")

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.send_header("Content-Length", "0")
        self.end_headers()

    # ---- routes ----

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def do_PUT(self):
        self.route("PUT")

    def route(self, method):
        url = urlsplit(self.path)
        path = url.path
        try:
            body = self.body() if method in ("POST", "PUT") else {}
        except (ValueError, json.JSONDecodeError):
            return self.answer(400, {"error": "The request body is not a JSON object."})
        with STATE.lock:
            STATE.count(method + " " + (path if not path.startswith("/api/settings/") else "/api/settings/"))
            if path == "/app/authorize" and method == "GET":
                return self.authorize(dict(parse_qsl(url.query, keep_blank_values=True)))
            if path == "/api/token" and method == "POST":
                return self.token(body)
            if path == "/api/logout" and method == "POST":
                m = re.match(r"^Bearer (.+)$", self.headers.get("authorization") or "")
                if m:
                    STATE.access.pop(m.group(1), None)
                return self.answer(200, {})
            if path.startswith("/test/"):
                return self.control(method, path, body)
            user = self.user()
            if path == "/api/vault" or path.startswith("/api/settings/"):
                if user is None:
                    return self.answer(401, {"error": "Sign in again."})
            if path == "/api/vault":
                return self.vault(method, user, body)
            m = re.match(r"^/api/settings/([A-Za-z0-9._-]+)$", path)
            if m:
                return self.settings(method, user, m.group(1), body)
            return self.answer(404, {"error": "Not found."})

    def authorize(self, q):
        keys = ["app", "redirect_uri", "state", "code_challenge", "code_challenge_method", "device"]
        if any(k not in q for k in keys) or q["app"] not in APPS:
            return self.answer(400, {"error": "Bad authorize request."})
        if not REDIRECT.match(q["redirect_uri"]):
            return self.answer(400, {"error": "redirect_uri must be the loopback callback."})
        if q["code_challenge_method"] != "S256" or len(q["code_challenge"]) != 43 or not B64URL.match(q["code_challenge"]):
            return self.answer(400, {"error": "PKCE S256 is required."})
        STATE.devices.append(q["device"])
        if STATE.deny_next or STATE.approver is None:
            STATE.deny_next = False
            params = {"error": "access_denied", "state": q["state"]}
        else:
            code = secrets.token_urlsafe(24)
            STATE.codes[code] = {
                "user": STATE.approver,
                "challenge": q["code_challenge"],
                "redirect_uri": q["redirect_uri"],
                "app": q["app"],
                "exp": time.time() + CODE_LIFETIME,
            }
            params = {"code": code, "state": q["state"]}
        return self.answer(302, None, [("Location", q["redirect_uri"] + "?" + urlencode(params))])

    def token(self, b):
        grant = b.get("grant_type")
        if grant == "authorization_code":
            entry = STATE.codes.pop(str(b.get("code")), None)
            if entry is None or entry["exp"] < time.time():
                return self.answer(400, {"error": "The sign-in code is not valid."})
            verifier = b.get("code_verifier")
            if not isinstance(verifier, str) or not 43 <= len(verifier) <= 128 or s256(verifier) != entry["challenge"]:
                STATE.count("pkce-refused")
                return self.answer(400, {"error": "The PKCE verifier does not match."})
            if b.get("redirect_uri") != entry["redirect_uri"] or b.get("app") != entry["app"]:
                return self.answer(400, {"error": "The sign-in code was issued for another client."})
            return self.answer(200, self.issue(entry["user"]))
        if grant == "refresh_token":
            user = STATE.refresh.pop(str(b.get("refresh_token")), None)
            if user is None:
                return self.answer(400, {"error": "The refresh token is not valid."})
            return self.answer(200, self.issue(user))
        return self.answer(400, {"error": "Unsupported grant."})

    def vault(self, method, user, b):
        if method == "GET":
            return self.answer(200, {"vault": STATE.vaults.get(user)})
        if method == "PUT":
            if user in STATE.vaults:
                return self.answer(409, {"error": "The account already has a vault."})
            kdf, check = b.get("kdf"), b.get("check")
            if (
                not isinstance(b.get("salt"), str)
                or not isinstance(kdf, dict)
                or kdf.get("name") != "PBKDF2-SHA256"
                or not isinstance(kdf.get("iterations"), int)
                or not isinstance(check, dict)
                or not isinstance(check.get("iv"), str)
                or not isinstance(check.get("ct"), str)
            ):
                return self.answer(400, {"error": "Bad vault record."})
            vid = "vault_" + secrets.token_hex(6)
            STATE.vaults[user] = {"id": vid, "salt": b["salt"], "kdf": kdf, "check": check}
            return self.answer(200, {"id": vid})
        return self.answer(405, {"error": "Method not allowed."})

    def settings(self, method, user, app, b):
        if app not in APPS:
            return self.answer(404, {"error": "Unknown app."})
        key = (user, app)
        if method == "GET":
            return self.answer(200, {"data": STATE.settings.get(key)})
        if method == "PUT":
            data = b.get("data")
            if not isinstance(data, dict) or data.get("v") != 1 or not all(isinstance(data.get(k), str) for k in ("vid", "iv", "ct")):
                return self.answer(400, {"error": "Bad settings record."})
            vault = STATE.vaults.get(user)
            if vault is None or data["vid"] != vault["id"]:
                return self.answer(409, {"error": "The vault was reset."})
            STATE.settings[key] = {"v": 1, "vid": data["vid"], "iv": data["iv"], "ct": data["ct"]}
            return self.answer(200, {})
        return self.answer(405, {"error": "Method not allowed."})

    def control(self, method, path, b):
        if path == "/test/user" and method == "POST":
            STATE.users[b["id"]] = {"displayName": b.get("displayName", b["id"])}
            STATE.approver = b["id"]
            return self.answer(200, {})
        if path == "/test/deny" and method == "POST":
            STATE.deny_next = True
            return self.answer(200, {})
        if path == "/test/reset-vault" and method == "POST":
            STATE.vaults.pop(b["id"], None)
            for key in [k for k in STATE.settings if k[0] == b["id"]]:
                del STATE.settings[key]
            return self.answer(200, {})
        if path == "/test/state" and method == "GET":
            return self.answer(
                200,
                {
                    "counts": STATE.counts,
                    "devices": STATE.devices,
                    "vaults": STATE.vaults,
                    "settings": {u + "|" + a: v for (u, a), v in STATE.settings.items()},
                    "liveAccessTokens": len(STATE.access),
                },
            )
        return self.answer(404, {"error": "Not found."})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        import os

        os.replace(args.port_file + ".tmp", args.port_file)
    print("listening on %d" % port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
