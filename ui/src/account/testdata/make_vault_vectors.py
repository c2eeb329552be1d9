#!/usr/bin/env python3
"""Writes vault_vectors.json: known answers for the vault's key derivation,
its AES-GCM blobs and the PKCE challenge, computed here with Python's own
hashlib, unicodedata and the cryptography package, independently of the
WebCrypto code they check.

    python3 make_vault_vectors.py > vault_vectors.json
"""
import base64
import hashlib
import json
import unicodedata

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

ITERATIONS = 600000
CHECK_TEXT = "kivoworks.vault.check.v1.okay"


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def derive(passphrase: str, salt: bytes, iterations: int) -> bytes:
    data = unicodedata.normalize("NFKC", passphrase).encode("utf-8")
    return hashlib.pbkdf2_hmac("sha256", data, salt, iterations, 32)


def seal(key: bytes, iv: bytes, text: str, aad: str) -> dict:
    ct = AESGCM(key).encrypt(iv, text.encode("utf-8"), aad.encode("utf-8"))
    return {"iv": b64url(iv), "ct": b64url(ct)}


salt = bytes(range(0x10, 0x20))
user_id = "usr_7f3a"
app_id = "kivo-ledgerloft"
derivations = []
for passphrase in [
    "correct horse battery",
    "Cafe\u0301 \ufb01le 2026",  # e + combining acute, the "fi" ligature
    "\u00fcber-\u2460\u2461\u2462-secret",  # circled digits fold to 1 2 3
]:
    derivations.append(
        {
            "passphrase": passphrase,
            "nfkc": unicodedata.normalize("NFKC", passphrase),
            "salt": b64url(salt),
            "iterations": ITERATIONS,
            "key": b64url(derive(passphrase, salt, ITERATIONS)),
        }
    )

key = derive("correct horse battery", salt, ITERATIONS)
payload = json.dumps(
    {"prefs": {"tallyvane.palette": "warm", "tallyvane.appearance": "dark"}, "changedAt": 1765000000000},
    separators=(",", ":"),
)
blobs = [
    {
        "purpose": "check",
        "key": b64url(key),
        "aad": "check|" + user_id,
        "text": CHECK_TEXT,
        **seal(key, bytes(range(12)), CHECK_TEXT, "check|" + user_id),
    },
    {
        "purpose": "settings",
        "key": b64url(key),
        "aad": user_id + "|" + app_id,
        "text": payload,
        **seal(key, bytes(range(0xA0, 0xAC)), payload, user_id + "|" + app_id),
    },
]

verifier = b64url(bytes((7 * i + 3) % 256 for i in range(48)))
pkce = {"verifier": verifier, "challenge": b64url(hashlib.sha256(verifier.encode("ascii")).digest())}

print(json.dumps({"derivations": derivations, "blobs": blobs, "pkce": pkce}, indent=2, ensure_ascii=False))
