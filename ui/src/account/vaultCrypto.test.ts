// @vitest-environment node
// Known answers computed independently by testdata/make_vault_vectors.py
// (Python's hashlib, unicodedata and cryptography).
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodeBase64url, encodeBase64url } from './base64url';
import { CHECK_TEXT, decryptText, deriveVaultKey, encryptText, sha256 } from './vaultCrypto';

// Deriving a vault key takes 600,000 rounds of PBKDF2: seconds on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

const vectors = JSON.parse(
  readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), 'testdata/vault_vectors.json'), 'utf8'),
) as {
  derivations: { passphrase: string; salt: string; iterations: number; key: string }[];
  blobs: { purpose: string; key: string; aad: string; text: string; iv: string; ct: string }[];
  pkce: { verifier: string; challenge: string };
};

describe('vault cryptography', () => {
  it('has the generator output to check against', () => {
    expect(vectors.derivations.length).toBe(3);
    expect(vectors.blobs.map((b) => b.purpose)).toEqual(['check', 'settings']);
    expect(vectors.blobs[0].text).toBe(CHECK_TEXT);
    expect(CHECK_TEXT.length).toBe(29);
  });

  it.each(vectors.derivations.map((d) => [d.passphrase, d] as const))(
    'derives the known key for %j',
    async (_name, d) => {
      const key = await deriveVaultKey(d.passphrase, decodeBase64url(d.salt), d.iterations);
      expect(encodeBase64url(key)).toBe(d.key);
    },
  );

  it('derives the same key from a composed and a decomposed passphrase', async () => {
    const d = vectors.derivations[1];
    const composed = 'Caf\u00e9 \ufb01le 2026';
    expect(composed).not.toBe(d.passphrase);
    const key = await deriveVaultKey(composed, decodeBase64url(d.salt), d.iterations);
    expect(encodeBase64url(key)).toBe(d.key);
  });

  it.each(vectors.blobs.map((b) => [b.purpose, b] as const))(
    'encrypts the %s blob to the known bytes',
    async (_p, b) => {
      const key = decodeBase64url(b.key);
      expect(await encryptText(key, b.text, b.aad, decodeBase64url(b.iv))).toEqual({ iv: b.iv, ct: b.ct });
      expect(await decryptText(key, { iv: b.iv, ct: b.ct }, b.aad)).toBe(b.text);
    },
  );

  it('refuses a blob under other additional data or with a changed byte', async () => {
    const b = vectors.blobs[1];
    const key = decodeBase64url(b.key);
    await expect(decryptText(key, b, 'someone-else|kivo-ledgerloft')).rejects.toBeDefined();
    const ct = decodeBase64url(b.ct);
    ct[3] ^= 1;
    await expect(decryptText(key, { iv: b.iv, ct: encodeBase64url(ct) }, b.aad)).rejects.toBeDefined();
  });

  it('makes the known S256 challenge', async () => {
    const digest = await sha256(new TextEncoder().encode(vectors.pkce.verifier));
    expect(vectors.pkce.verifier.length).toBe(64);
    expect(encodeBase64url(digest)).toBe(vectors.pkce.challenge);
  });

  it('reads Base64url with or without padding', () => {
    expect(Array.from(decodeBase64url('AQI'))).toEqual([1, 2]);
    expect(Array.from(decodeBase64url('AQI='))).toEqual([1, 2]);
    expect(encodeBase64url(Uint8Array.from([0xfb, 0xff]))).toBe('-_8');
    expect(() => decodeBase64url('A+B')).toThrow();
  });
});
