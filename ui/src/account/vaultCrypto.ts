// The vault's cryptography, on the platform's WebCrypto: PBKDF2-HMAC-SHA256
// key derivation from an NFKC-normalised passphrase and AES-256-GCM blobs
// whose additional data binds them to their account and purpose.

import { decodeBase64url, encodeBase64url } from './base64url';

export const VAULT_ITERATIONS = 600000;
export const KDF_NAME = 'PBKDF2-SHA256';
// Encrypted under every vault key; decrypting it proves a passphrase right.
export const CHECK_TEXT = 'kivoworks.vault.check.v1.okay';

export interface Blob {
  iv: string;
  ct: string;
}

const encoder = new TextEncoder();

function subtle(): SubtleCrypto {
  return globalThis.crypto.subtle;
}

// A fresh ArrayBuffer holding exactly the bytes (a view may cover part of a larger buffer).
function buf(bytes: Uint8Array): ArrayBuffer {
  return bytes.slice().buffer as ArrayBuffer;
}

export function randomBytes(n: number): Uint8Array {
  return globalThis.crypto.getRandomValues(new Uint8Array(n));
}

export function passphraseBytes(passphrase: string): Uint8Array {
  return encoder.encode(passphrase.normalize('NFKC'));
}

export async function deriveVaultKey(
  passphrase: string,
  salt: Uint8Array,
  iterations: number,
): Promise<Uint8Array> {
  const base = await subtle().importKey('raw', buf(passphraseBytes(passphrase)), 'PBKDF2', false, [
    'deriveBits',
  ]);
  const bits = await subtle().deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: buf(salt), iterations },
    base,
    256,
  );
  return new Uint8Array(bits);
}

function aesKey(key: Uint8Array, use: KeyUsage): Promise<CryptoKey> {
  return subtle().importKey('raw', buf(key), { name: 'AES-GCM' }, false, [use]);
}

export async function encryptText(
  key: Uint8Array,
  text: string,
  aad: string,
  iv = randomBytes(12),
): Promise<Blob> {
  const ct = await subtle().encrypt(
    { name: 'AES-GCM', iv: buf(iv), additionalData: buf(encoder.encode(aad)), tagLength: 128 },
    await aesKey(key, 'encrypt'),
    buf(encoder.encode(text)),
  );
  return { iv: encodeBase64url(iv), ct: encodeBase64url(new Uint8Array(ct)) };
}

// Fails when the key, the additional data or the blob is wrong.
export async function decryptText(key: Uint8Array, blob: Blob, aad: string): Promise<string> {
  const plain = await subtle().decrypt(
    {
      name: 'AES-GCM',
      iv: buf(decodeBase64url(blob.iv)),
      additionalData: buf(encoder.encode(aad)),
      tagLength: 128,
    },
    await aesKey(key, 'decrypt'),
    buf(decodeBase64url(blob.ct)),
  );
  return new TextDecoder('utf-8', { fatal: true }).decode(plain);
}

export function checkAad(userId: string): string {
  return 'check|' + userId;
}

export function settingsAad(userId: string, appId: string): string {
  return userId + '|' + appId;
}

export async function sha256(bytes: Uint8Array): Promise<Uint8Array> {
  return new Uint8Array(await subtle().digest('SHA-256', buf(bytes)));
}
