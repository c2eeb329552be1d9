// An in-memory account service and host for the client's tests: the same
// paths, members and status codes as the real service, PKCE checked, plus a
// fake host with a credential store, listeners and the callback event.

import { encodeBase64url } from './base64url';
import type { AccountCallback, AccountDeps, PrefStore } from './AccountClient';
import { sha256 } from './vaultCrypto';

export const TEST_ORIGIN = 'https://account.test';

interface Grant {
  userId: string;
  challenge: string;
  redirectUri: string;
  app: string;
}

export interface ServiceUser {
  id: string;
  displayName: string;
}

export interface LoggedRequest {
  method: string;
  path: string;
  body: unknown;
  authorization: string | null;
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

export class MemoryService {
  users = new Map<string, ServiceUser>();
  grants = new Map<string, Grant>();
  refreshTokens = new Map<string, string>();
  accessTokens = new Map<string, { userId: string; exp: number }>();
  vaults = new Map<
    string,
    { id: string; salt: string; kdf: { name: string; iterations: number }; check: unknown }
  >();
  settings = new Map<string, unknown>();
  requests: LoggedRequest[] = [];
  offline = false;
  tokenLifetime = 3600;
  // The answer of the next token request, for failure cases.
  nextTokenStatus: number | null = null;
  private counter = 0;

  constructor(private now: () => number) {}

  addUser(id: string, displayName: string): ServiceUser {
    const u = { id, displayName };
    this.users.set(id, u);
    return u;
  }

  private mint(prefix: string): string {
    return prefix + '_' + ++this.counter;
  }

  // The browser's part: the user `userId` approves the authorize URL.
  async approve(url: string, userId: string): Promise<{ code: string; state: string; redirectUri: string }> {
    const u = new URL(url);
    const q = u.searchParams;
    if (u.origin !== TEST_ORIGIN || u.pathname !== '/app/authorize')
      throw new Error('not an authorize URL: ' + url);
    if (q.get('code_challenge_method') !== 'S256') throw new Error('PKCE method must be S256');
    const code = this.mint('code');
    this.grants.set(code, {
      userId,
      challenge: q.get('code_challenge') ?? '',
      redirectUri: q.get('redirect_uri') ?? '',
      app: q.get('app') ?? '',
    });
    return { code, state: q.get('state') ?? '', redirectUri: q.get('redirect_uri') ?? '' };
  }

  private issue(userId: string) {
    const access = this.mint('at');
    const refresh = this.mint('rt');
    this.accessTokens.set(access, { userId, exp: this.now() + this.tokenLifetime * 1000 });
    this.refreshTokens.set(refresh, userId);
    const user = this.users.get(userId)!;
    return json(200, {
      access_token: access,
      expires_in: this.tokenLifetime,
      refresh_token: refresh,
      user: { id: user.id, displayName: user.displayName },
    });
  }

  private userOf(authorization: string | null): string | null {
    const m = /^Bearer (.+)$/.exec(authorization ?? '');
    const t = m ? this.accessTokens.get(m[1]) : undefined;
    return t && t.exp > this.now() ? t.userId : null;
  }

  fetch = async (url: string, init: RequestInit = {}): Promise<Response> => {
    if (this.offline) throw new TypeError('Load failed');
    const u = new URL(url);
    if (u.origin !== TEST_ORIGIN) throw new TypeError('unknown host');
    const method = init.method ?? 'GET';
    const headers = new Headers(init.headers);
    const body: unknown = typeof init.body === 'string' ? JSON.parse(init.body) : null;
    const authorization = headers.get('authorization');
    const path = u.pathname;
    this.requests.push({ method, path, body, authorization });
    const b = (body ?? {}) as Record<string, unknown>;

    if (path === '/api/token' && method === 'POST') {
      if (this.nextTokenStatus !== null) {
        const status = this.nextTokenStatus;
        this.nextTokenStatus = null;
        return json(status, { error: 'refused by the test' });
      }
      if (b.grant_type === 'authorization_code') {
        const grant = this.grants.get(String(b.code));
        this.grants.delete(String(b.code));
        if (!grant) return json(400, { error: 'unknown code' });
        const challenge = encodeBase64url(await sha256(new TextEncoder().encode(String(b.code_verifier))));
        if (challenge !== grant.challenge) return json(400, { error: 'PKCE verifier does not match' });
        if (b.redirect_uri !== grant.redirectUri || b.app !== grant.app)
          return json(400, { error: 'bad grant' });
        return this.issue(grant.userId);
      }
      if (b.grant_type === 'refresh_token') {
        const userId = this.refreshTokens.get(String(b.refresh_token));
        if (!userId) return json(400, { error: 'invalid_grant' });
        this.refreshTokens.delete(String(b.refresh_token));
        return this.issue(userId);
      }
      return json(400, { error: 'unsupported grant' });
    }
    if (path === '/api/logout' && method === 'POST') {
      const m = /^Bearer (.+)$/.exec(authorization ?? '');
      if (m) this.accessTokens.delete(m[1]);
      return json(200, {});
    }
    const userId = this.userOf(authorization);
    if (!userId) return json(401, { error: 'unauthorized' });
    if (path === '/api/vault') {
      if (method === 'GET') return json(200, { vault: this.vaults.get(userId) ?? null });
      if (method === 'PUT') {
        if (this.vaults.has(userId)) return json(409, { error: 'vault exists' });
        const id = this.mint('vault');
        this.vaults.set(userId, { id, salt: String(b.salt), kdf: b.kdf as never, check: b.check });
        return json(200, { id });
      }
    }
    const settings = /^\/api\/settings\/([^/]+)$/.exec(path);
    if (settings) {
      const key = userId + '|' + decodeURIComponent(settings[1]);
      if (method === 'GET') return json(200, { data: this.settings.get(key) ?? null });
      if (method === 'PUT') {
        const data = b.data as Record<string, unknown> | null;
        if (!data || data.vid !== this.vaults.get(userId)?.id) return json(409, { error: 'vault changed' });
        this.settings.set(key, data);
        return json(200, {});
      }
    }
    return json(404, { error: 'not found' });
  };

  // The account page's "reset encrypted sync".
  resetVault(userId: string): void {
    this.vaults.delete(userId);
    for (const k of [...this.settings.keys()]) if (k.startsWith(userId + '|')) this.settings.delete(k);
  }

  count(method: string, path: string): number {
    return this.requests.filter((r) => r.method === method && r.path === path).length;
  }
}

export class MemoryStorage implements PrefStore {
  map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.has(key) ? this.map.get(key)! : null;
  }
  setItem(key: string, value: string): void {
    this.map.set(key, value);
  }
}

// One computer: its credential store, preference store, listeners and browser.
export class FakeComputer {
  secrets = new Map<string, string>();
  storage = new MemoryStorage();
  handlers = new Map<string, Set<(p: unknown) => void>>();
  opened: string[] = [];
  nextPort = 41000;
  listened: number[] = [];
  secretStoreError: string | null = null;

  deps(service: MemoryService, now: () => number): AccountDeps {
    return {
      invoke: async (command, args = {}) => {
        const appId = args.appId as string;
        switch (command) {
          case 'kivo_account_listen':
            this.listened.push(++this.nextPort);
            return this.nextPort;
          case 'kivo_account_device_name':
            return 'test-box';
          case 'kivo_account_get_secret':
            return this.secrets.get(appId) ?? null;
          case 'kivo_account_set_secret':
            if (this.secretStoreError) throw this.secretStoreError;
            this.secrets.set(appId, args.value as string);
            return null;
          case 'kivo_account_delete_secret':
            this.secrets.delete(appId);
            return null;
        }
        throw 'command ' + command + ' not found';
      },
      listen: (event, handler) => {
        if (!this.handlers.has(event)) this.handlers.set(event, new Set());
        this.handlers.get(event)!.add(handler);
        return () => this.handlers.get(event)!.delete(handler);
      },
      openUrl: async (url) => {
        this.opened.push(url);
      },
      fetch: service.fetch,
      storage: this.storage,
      now,
    };
  }

  emit(event: string, payload: AccountCallback | unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }
}
