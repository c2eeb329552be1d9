// The account client: signs in to the Kivo Works account service through the
// system browser (authorization code with PKCE and a loopback callback),
// keeps the tokens, and syncs the end-to-end encrypted settings vault.
//
// The refresh token and the vault key live in the platform credential store
// (host commands); the access token only in memory. None of them is ever
// logged, shown or written to the preference store.

import { decodeBase64url, encodeBase64url } from './base64url';
import {
  CHECK_TEXT,
  KDF_NAME,
  VAULT_ITERATIONS,
  checkAad,
  decryptText,
  deriveVaultKey,
  encryptText,
  randomBytes,
  settingsAad,
  sha256,
  type Blob,
} from './vaultCrypto';

export const APP_ID = 'kivo-ledgerloft';
export const DEFAULT_ACCOUNT_ORIGIN = 'https://account.kivoworks.com';
export const CALLBACK_EVENT = 'kivo-account-callback';
export const PUSH_DELAY_MS = 1500;
export const MIN_PASSPHRASE = 8;

export type AccountStatus = 'signed-out' | 'signing-in' | 'signed-in';
export type VaultState = 'setup' | 'locked' | 'ready';

export interface AccountState {
  status: AccountStatus;
  displayName?: string;
  lastSync?: number;
  vault?: VaultState;
  offline: boolean;
  message?: string;
}

export interface AccountSecret {
  refreshToken: string;
  displayName: string;
  userId: string;
  vaultKey?: string;
  vaultId?: string;
}

export interface AccountCallback {
  code?: string;
  state?: string;
  error?: string;
  port: number;
}

export interface SyncRecord {
  localChangedAt: number;
  lastSync: number;
}

export interface PrefStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface AccountConfig {
  appId: string;
  keys: string[];
  onApplied: (prefs: Record<string, string>) => void;
  origin?: string;
}

export interface AccountDeps {
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => (() => void) | Promise<() => void>;
  openUrl: (url: string) => Promise<unknown> | void;
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  storage: PrefStore;
  now?: () => number;
}

export type AccountListener = (state: AccountState) => void;

// A failure with the text the panel shows; `status` when the service answered.
export class AccountError extends Error {
  status?: number;
  constructor(message: string, status?: number) {
    super(message);
    this.name = 'AccountError';
    this.status = status;
  }
}

// The service could not be reached at all.
export class OfflineError extends AccountError {
  constructor() {
    super('Offline');
    this.name = 'OfflineError';
  }
}

export const MESSAGES = {
  cancelled: 'cancelled',
  mismatch: 'The sign-in response did not match. Try again.',
  revoked: 'This app was signed out from your Kivo Works account.',
  signedOut: 'Signed out',
  signInFirst: 'Sign in first.',
  tooShort: 'Use at least 8 characters.',
  vaultExists: 'Encrypted sync was already set up from another computer. Enter that sync passphrase.',
  noVault: 'Encrypted sync is not set up yet. Choose a passphrase.',
  wrongPassphrase: "That passphrase doesn't match. Try again.",
  resetChoose: 'Encrypted sync was reset. Choose a new sync passphrase.',
  resetEnter: 'Encrypted sync was reset. Enter your sync passphrase again.',
  undecryptable: 'Your synced settings could not be decrypted. Enter your sync passphrase again.',
  badAnswer: 'The account service sent an unexpected answer.',
} as const;

interface AccessToken {
  token: string;
  exp: number;
}

interface VaultRecord {
  id: string;
  salt: string;
  kdf: { name: string; iterations: number };
  check: Blob;
}

interface TokenAnswer {
  accessToken: string;
  expiresIn: number;
  refreshToken: string;
  userId: string;
  displayName: string;
}

// Local origins run without TLS only on the loopback interface.
export function isAllowedOrigin(origin: string): boolean {
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.protocol === 'https:') return true;
  if (url.protocol !== 'http:') return false;
  const host = url.hostname;
  return host === 'localhost' || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host);
}

export function toAccountError(e: unknown): AccountError {
  if (e instanceof AccountError) return e;
  if (typeof e === 'string' && e) return new AccountError(e);
  if (e instanceof Error && e.message) return new AccountError(e.message);
  return new AccountError('Something went wrong.');
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// Member order is part of the stored form.
function makeSecret(s: AccountSecret): AccountSecret {
  const out: AccountSecret = { refreshToken: s.refreshToken, displayName: s.displayName, userId: s.userId };
  if (s.vaultKey !== undefined) out.vaultKey = s.vaultKey;
  if (s.vaultId !== undefined) out.vaultId = s.vaultId;
  return out;
}

function parseSecret(text: string): AccountSecret {
  const v: unknown = JSON.parse(text);
  if (!isObject(v)) throw new AccountError('unreadable secret');
  const { refreshToken, displayName, userId, vaultKey, vaultId } = v;
  if (typeof refreshToken !== 'string' || typeof userId !== 'string')
    throw new AccountError('unreadable secret');
  const s: AccountSecret = {
    refreshToken,
    displayName: typeof displayName === 'string' ? displayName : '',
    userId,
  };
  if (typeof vaultKey === 'string' && typeof vaultId === 'string') {
    s.vaultKey = vaultKey;
    s.vaultId = vaultId;
  }
  return s;
}

function parseTokenAnswer(body: Record<string, unknown>): TokenAnswer {
  const user = body.user;
  if (
    typeof body.access_token !== 'string' ||
    typeof body.expires_in !== 'number' ||
    !Number.isFinite(body.expires_in) ||
    typeof body.refresh_token !== 'string' ||
    !isObject(user) ||
    typeof user.id !== 'string'
  ) {
    throw new AccountError(MESSAGES.badAnswer);
  }
  return {
    accessToken: body.access_token,
    expiresIn: body.expires_in,
    refreshToken: body.refresh_token,
    userId: user.id,
    displayName: typeof user.displayName === 'string' ? user.displayName : '',
  };
}

function parseVault(v: unknown): VaultRecord | null {
  if (v === null || v === undefined) return null;
  if (
    !isObject(v) ||
    typeof v.id !== 'string' ||
    typeof v.salt !== 'string' ||
    !isObject(v.kdf) ||
    typeof v.kdf.iterations !== 'number' ||
    !isObject(v.check) ||
    typeof v.check.iv !== 'string' ||
    typeof v.check.ct !== 'string'
  ) {
    throw new AccountError(MESSAGES.badAnswer);
  }
  return v as unknown as VaultRecord;
}

async function readJson(res: Response): Promise<Record<string, unknown>> {
  try {
    const v: unknown = JSON.parse(await res.text());
    return isObject(v) ? v : {};
  } catch {
    return {};
  }
}

export class AccountClient {
  config!: AccountConfig;
  deps!: AccountDeps;
  state: AccountState = { status: 'signed-out', offline: false };
  listeners = new Set<AccountListener>();
  secret: AccountSecret | null = null;
  access: AccessToken | null = null;
  refreshing: Promise<string> | null = null;
  applying = false;
  pushTimer: ReturnType<typeof setTimeout> | null = null;
  cancelSignIn: (() => void) | null = null;
  ready: Promise<void> | null = null;

  init(config: AccountConfig, deps: AccountDeps): Promise<void> {
    this.config = config;
    this.deps = deps;
    this.ready = (async () => {
      try {
        const text = await deps.invoke('kivo_account_get_secret', { appId: config.appId });
        if (typeof text !== 'string') return;
        this.secret = parseSecret(text);
        this.signedIn();
      } catch {
        this.secret = null;
        return;
      }
      await this.syncNow().catch(() => {});
    })();
    return this.ready;
  }

  getState(): AccountState {
    return this.state;
  }

  subscribe(listener: AccountListener): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private setState(next: AccountState): void {
    this.state = next;
    for (const l of [...this.listeners]) l(next);
  }

  private update(changes: Partial<AccountState>): void {
    const next: AccountState = { ...this.state, ...changes };
    for (const k of Object.keys(next) as (keyof AccountState)[]) if (next[k] === undefined) delete next[k];
    this.setState(next);
  }

  private now(): number {
    return this.deps.now ? this.deps.now() : Date.now();
  }

  get origin(): string {
    const origin = (this.config.origin ?? DEFAULT_ACCOUNT_ORIGIN).replace(/\/+$/, '');
    if (!isAllowedOrigin(origin)) throw new AccountError('The account service address must use https.');
    return origin;
  }

  private async waitReady(): Promise<void> {
    if (!this.ready) throw new AccountError('The account client is not started.');
    await this.ready;
  }

  // ---- sign-in ----

  async signIn(): Promise<void> {
    await this.waitReady();
    if (this.state.status === 'signing-in') return;
    const before = this.state;
    this.update({ status: 'signing-in', message: undefined });
    let unlisten: (() => void) | null = null;
    try {
      const verifier = encodeBase64url(randomBytes(48));
      const challenge = encodeBase64url(await sha256(new TextEncoder().encode(verifier)));
      const state = encodeBase64url(randomBytes(16));
      const origin = this.origin;

      const port = await this.deps.invoke('kivo_account_listen');
      if (typeof port !== 'number' || !Number.isInteger(port)) throw new AccountError(MESSAGES.badAnswer);
      const redirectUri = 'http://127.0.0.1:' + port + '/callback';
      let device: string;
      try {
        const name = await this.deps.invoke('kivo_account_device_name');
        device = typeof name === 'string' ? name : 'This computer';
      } catch {
        device = 'This computer';
      }

      let settle: { resolve: (p: AccountCallback) => void; reject: (e: unknown) => void } | null = null;
      const arrived = new Promise<AccountCallback>((resolve, reject) => {
        settle = { resolve, reject };
      });
      const s = settle as unknown as { resolve: (p: AccountCallback) => void; reject: (e: unknown) => void };
      this.cancelSignIn = () => s.reject(new AccountError(MESSAGES.cancelled));
      unlisten = await this.deps.listen(CALLBACK_EVENT, (payload) => {
        if (isObject(payload) && payload.port === port) s.resolve(payload as unknown as AccountCallback);
      });
      const query = new URLSearchParams([
        ['app', this.config.appId],
        ['redirect_uri', redirectUri],
        ['state', state],
        ['code_challenge', challenge],
        ['code_challenge_method', 'S256'],
        ['device', device],
      ]);
      await this.deps.openUrl(origin + '/app/authorize?' + query.toString());

      const answer = await arrived;
      if (typeof answer.error === 'string') {
        throw new AccountError(answer.error === 'access_denied' ? MESSAGES.cancelled : answer.error);
      }
      if (typeof answer.code !== 'string' || answer.state !== state)
        throw new AccountError(MESSAGES.mismatch);

      const token = parseTokenAnswer(
        await this.post('/api/token', {
          grant_type: 'authorization_code',
          code: answer.code,
          code_verifier: verifier,
          redirect_uri: redirectUri,
          app: this.config.appId,
        }),
      );
      const previous = this.secret;
      const sameUser = previous !== null && previous.userId === token.userId;
      await this.store({
        refreshToken: token.refreshToken,
        displayName: token.displayName,
        userId: token.userId,
        vaultKey: sameUser ? previous.vaultKey : undefined,
        vaultId: sameUser ? previous.vaultId : undefined,
      });
      this.access = { token: token.accessToken, exp: this.now() + token.expiresIn * 1000 };
      this.signedIn();
    } catch (e) {
      const err = toAccountError(e);
      const restored: AccountState = { ...before };
      delete restored.message;
      if (err.message !== MESSAGES.cancelled) restored.message = err.message;
      this.setState(restored);
      throw err;
    } finally {
      this.cancelSignIn = null;
      if (unlisten) (unlisten as () => void)();
    }
    await this.syncNow().catch(() => {});
  }

  cancel(): void {
    this.cancelSignIn?.();
  }

  async signOut(): Promise<void> {
    await this.waitReady();
    const token = this.access?.token ?? null;
    this.access = null;
    this.secret = null;
    if (this.pushTimer !== null) clearTimeout(this.pushTimer);
    this.pushTimer = null;
    await this.deps.invoke('kivo_account_delete_secret', { appId: this.config.appId }).catch(() => {});
    this.setState({ status: 'signed-out', offline: false });
    if (token !== null) {
      await this.call('/api/logout', { method: 'POST', headers: { authorization: 'Bearer ' + token } }).catch(
        () => {},
      );
    }
  }

  // ---- tokens and requests ----

  accessToken(): Promise<string> {
    if (this.access && this.access.exp - 60000 > this.now()) return Promise.resolve(this.access.token);
    if (!this.refreshing) {
      this.refreshing = this.refresh().finally(() => {
        this.refreshing = null;
      });
    }
    return this.refreshing;
  }

  private async refresh(): Promise<string> {
    const secret = this.secret;
    if (!secret) throw new AccountError(MESSAGES.signedOut);
    let token: TokenAnswer;
    try {
      token = parseTokenAnswer(
        await this.post('/api/token', { grant_type: 'refresh_token', refresh_token: secret.refreshToken }),
      );
    } catch (e) {
      if (e instanceof AccountError && e.status === 400 && this.secret !== null) {
        this.secret = null;
        this.access = null;
        await this.deps.invoke('kivo_account_delete_secret', { appId: this.config.appId }).catch(() => {});
        this.setState({ status: 'signed-out', offline: false, message: MESSAGES.revoked });
      }
      throw e;
    }
    // Signed out while the refresh ran: keep nothing.
    if (!this.secret) throw new AccountError(MESSAGES.signedOut);
    await this.store({
      ...this.secret,
      refreshToken: token.refreshToken,
      displayName: token.displayName || this.secret.displayName,
    });
    this.access = { token: token.accessToken, exp: this.now() + token.expiresIn * 1000 };
    return token.accessToken;
  }

  async call(path: string, request: RequestInit = {}): Promise<Response> {
    const url = this.origin + path;
    let res: Response;
    try {
      res = await this.deps.fetch(url, { ...request, cache: 'no-store', credentials: 'omit' });
    } catch {
      throw new OfflineError();
    }
    if (res.status === 401) this.access = null;
    return res;
  }

  async post(path: string, body: unknown): Promise<Record<string, unknown>> {
    const res = await this.call(path, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const data = await readJson(res);
    if (res.status < 200 || res.status > 299) {
      const text =
        typeof data.error === 'string' && data.error ? data.error : 'Request failed (' + res.status + ')';
      throw new AccountError(text, res.status);
    }
    return data;
  }

  async store(secret: AccountSecret): Promise<void> {
    const clean = makeSecret(secret);
    await this.deps.invoke('kivo_account_set_secret', {
      appId: this.config.appId,
      value: JSON.stringify(clean),
    });
    this.secret = clean;
  }

  signedIn(extra: Partial<AccountState> = {}): void {
    if (!this.secret) return;
    const lastSync = this.meta().lastSync;
    const next: AccountState = { status: 'signed-in', displayName: this.secret.displayName, offline: false };
    if (lastSync) next.lastSync = lastSync;
    const vault = this.secret.vaultKey ? 'ready' : this.state.vault;
    if (vault) next.vault = vault;
    Object.assign(next, extra);
    for (const k of Object.keys(next) as (keyof AccountState)[]) if (next[k] === undefined) delete next[k];
    this.setState(next);
  }

  // ---- settings vault ----

  private authorized(token: string, request: RequestInit = {}): RequestInit {
    const headers: Record<string, string> = { authorization: 'Bearer ' + token };
    if (request.body !== undefined) headers['content-type'] = 'application/json';
    return { ...request, headers };
  }

  async getVault(token: string): Promise<VaultRecord | null> {
    const res = await this.call('/api/vault', this.authorized(token));
    if (res.status < 200 || res.status > 299)
      throw new AccountError('Sync failed (' + res.status + ')', res.status);
    return parseVault((await readJson(res)).vault);
  }

  async setupPassphrase(passphrase: string): Promise<void> {
    if (!this.secret) throw new AccountError(MESSAGES.signInFirst);
    if (passphrase.length < MIN_PASSPHRASE) throw new AccountError(MESSAGES.tooShort);
    await this.guardOffline(async () => {
      const token = await this.accessToken();
      const salt = randomBytes(16);
      const secret = this.secret;
      if (!secret) throw new AccountError(MESSAGES.signInFirst);
      const key = await deriveVaultKey(passphrase, salt, VAULT_ITERATIONS);
      const check = await encryptText(key, CHECK_TEXT, checkAad(secret.userId));
      const res = await this.call(
        '/api/vault',
        this.authorized(token, {
          method: 'PUT',
          body: JSON.stringify({
            salt: encodeBase64url(salt),
            kdf: { name: KDF_NAME, iterations: VAULT_ITERATIONS },
            check,
          }),
        }),
      );
      if (res.status === 409) {
        this.update({ vault: 'locked' });
        throw new AccountError(MESSAGES.vaultExists, 409);
      }
      if (res.status < 200 || res.status > 299)
        throw new AccountError('Setup failed (' + res.status + ')', res.status);
      const id = (await readJson(res)).id;
      if (typeof id !== 'string' || !id) throw new AccountError(MESSAGES.badAnswer);
      if (!this.secret) throw new AccountError(MESSAGES.signInFirst);
      await this.store({ ...this.secret, vaultKey: encodeBase64url(key), vaultId: id });
      this.update({ vault: 'ready', message: undefined });
    });
    await this.syncNow().catch(() => {});
  }

  async unlock(passphrase: string): Promise<void> {
    if (!this.secret) throw new AccountError(MESSAGES.signInFirst);
    await this.guardOffline(async () => {
      const token = await this.accessToken();
      const vault = await this.getVault(token);
      if (!vault) {
        this.update({ vault: 'setup' });
        throw new AccountError(MESSAGES.noVault);
      }
      const secret = this.secret;
      if (!secret) throw new AccountError(MESSAGES.signInFirst);
      let key: Uint8Array;
      try {
        key = await deriveVaultKey(passphrase, decodeBase64url(vault.salt), vault.kdf.iterations);
        if ((await decryptText(key, vault.check, checkAad(secret.userId))) !== CHECK_TEXT) throw new Error();
      } catch {
        throw new AccountError(MESSAGES.wrongPassphrase);
      }
      await this.store({ ...secret, vaultKey: encodeBase64url(key), vaultId: vault.id });
      this.update({ vault: 'ready', message: undefined });
    });
    await this.syncNow().catch(() => {});
  }

  async forgetKey(message: string): Promise<void> {
    if (!this.secret) return;
    const rest = { ...this.secret };
    delete rest.vaultKey;
    delete rest.vaultId;
    await this.store(rest);
    let vault: VaultState = 'locked';
    try {
      vault = (await this.getVault(await this.accessToken())) ? 'locked' : 'setup';
    } catch {
      vault = 'locked';
    }
    this.update({ vault, message: vault === 'setup' ? MESSAGES.resetChoose : message });
  }

  meta(): SyncRecord {
    try {
      const text = this.deps.storage.getItem(this.metaKey());
      const v: unknown = text === null ? null : JSON.parse(text);
      if (!isObject(v)) return { localChangedAt: 0, lastSync: 0 };
      const num = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);
      return { localChangedAt: num(v.localChangedAt), lastSync: num(v.lastSync) };
    } catch {
      return { localChangedAt: 0, lastSync: 0 };
    }
  }

  saveMeta(record: SyncRecord): void {
    try {
      this.deps.storage.setItem(this.metaKey(), JSON.stringify(record));
    } catch {
      // A full store only costs the record; the next sync compares values anyway.
    }
  }

  private metaKey(): string {
    return 'kivoworks.account.' + this.config.appId;
  }

  collect(): Record<string, string> {
    const prefs: Record<string, string> = {};
    for (const key of this.config.keys) {
      let value: string | null = null;
      try {
        value = this.deps.storage.getItem(key);
      } catch {
        value = null;
      }
      if (value !== null) prefs[key] = value;
    }
    return prefs;
  }

  async syncNow(): Promise<void> {
    if (!this.secret) return;
    await this.guardOffline(() => this.sync());
  }

  // Marks the state offline when the service could not be reached.
  private async guardOffline<T>(work: () => Promise<T>): Promise<T> {
    try {
      return await work();
    } catch (e) {
      if (e instanceof OfflineError && this.secret) this.update({ offline: true });
      throw e;
    }
  }

  private async sync(): Promise<void> {
    let token = await this.accessToken();
    const secret = this.secret;
    if (!secret) return;
    if (!secret.vaultKey || !secret.vaultId) {
      const vault = await this.getVault(token);
      this.update({ vault: vault ? 'locked' : 'setup', offline: false });
      return;
    }
    const appPath = '/api/settings/' + encodeURIComponent(this.config.appId);
    let res = await this.call(appPath, this.authorized(token));
    if (res.status === 401) {
      token = await this.accessToken();
      res = await this.call(appPath, this.authorized(token));
    }
    if (res.status < 200 || res.status > 299)
      throw new AccountError('Sync failed (' + res.status + ')', res.status);
    const data = (await readJson(res)).data;

    const key = decodeBase64url(secret.vaultKey);
    const aad = settingsAad(secret.userId, this.config.appId);
    let remote: { prefs: Record<string, unknown>; changedAt: number } | null = null;
    if (isObject(data)) {
      if (data.vid !== secret.vaultId) {
        await this.forgetKey(MESSAGES.resetEnter);
        return;
      }
      try {
        const payload: unknown = JSON.parse(
          await decryptText(key, { iv: String(data.iv), ct: String(data.ct) }, aad),
        );
        if (!isObject(payload) || !isObject(payload.prefs) || typeof payload.changedAt !== 'number') {
          throw new Error();
        }
        remote = { prefs: payload.prefs, changedAt: payload.changedAt };
      } catch {
        await this.forgetKey(MESSAGES.undecryptable);
        return;
      }
    }

    const local = this.collect();
    const record = this.meta();
    const differ = remote === null || JSON.stringify(remote.prefs) !== JSON.stringify(local);
    if (remote && remote.changedAt > record.localChangedAt && differ) {
      this.applying = true;
      try {
        for (const [k, v] of Object.entries(remote.prefs)) {
          if (this.config.keys.includes(k) && typeof v === 'string') {
            try {
              this.deps.storage.setItem(k, v);
            } catch {
              // An unwritable store keeps the local value.
            }
          }
        }
        this.config.onApplied(remote.prefs as Record<string, string>);
      } finally {
        this.applying = false;
      }
      this.saveMeta({ localChangedAt: remote.changedAt, lastSync: this.now() });
    } else if (differ) {
      const t = record.localChangedAt || this.now();
      const blob = await encryptText(key, JSON.stringify({ prefs: local, changedAt: t }), aad);
      const put = await this.call(
        appPath,
        this.authorized(token, {
          method: 'PUT',
          body: JSON.stringify({ data: { v: 1, vid: secret.vaultId, iv: blob.iv, ct: blob.ct } }),
        }),
      );
      if (put.status === 409) {
        await this.forgetKey(MESSAGES.resetEnter);
        return;
      }
      if (put.status < 200 || put.status > 299)
        throw new AccountError('Sync failed (' + put.status + ')', put.status);
      this.saveMeta({ localChangedAt: t, lastSync: this.now() });
    } else {
      this.saveMeta({ localChangedAt: record.localChangedAt, lastSync: this.now() });
    }
    const lastSync = this.meta().lastSync;
    this.update({ lastSync: lastSync || undefined, offline: false, vault: 'ready' });
  }

  notifyLocalChange(): void {
    if (this.applying || !this.ready) return;
    this.saveMeta({ ...this.meta(), localChangedAt: this.now() });
    if (this.state.status !== 'signed-in') return;
    if (this.pushTimer !== null) clearTimeout(this.pushTimer);
    this.pushTimer = setTimeout(() => {
      this.pushTimer = null;
      this.syncNow().catch(() => {});
    }, PUSH_DELAY_MS);
  }
}
