// @vitest-environment node
import {
  AccountClient,
  APP_ID,
  CALLBACK_EVENT,
  MESSAGES,
  OfflineError,
  isAllowedOrigin,
} from './AccountClient';
import { FakeComputer, MemoryService, TEST_ORIGIN } from './memoryService';
import { FakeClock, approveNext, signedInProfile, startProfile, until } from './testHarness';

let clock: FakeClock;
let service: MemoryService;

beforeEach(() => {
  clock = new FakeClock();
  service = new MemoryService(clock.now);
  service.addUser('u1', 'Ada Lovelace');
  service.addUser('u2', 'Grace Hopper');
});

describe('sign-in', () => {
  it('runs the PKCE flow through the browser and keeps the secret in the credential store', async () => {
    const p = await startProfile(service, clock);
    const states: string[] = [];
    p.client.subscribe((s) => states.push(s.status));
    const done = p.client.signIn();
    const url = new URL(await approveNext(service, p, 'u1'));
    await done;

    expect(url.origin + url.pathname).toBe(TEST_ORIGIN + '/app/authorize');
    expect([...url.searchParams.keys()]).toEqual([
      'app',
      'redirect_uri',
      'state',
      'code_challenge',
      'code_challenge_method',
      'device',
    ]);
    const q = url.searchParams;
    expect(q.get('app')).toBe(APP_ID);
    expect(q.get('redirect_uri')).toBe('http://127.0.0.1:' + p.computer.listened[0] + '/callback');
    expect(q.get('state')).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(q.get('code_challenge')).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(q.get('code_challenge_method')).toBe('S256');
    expect(q.get('device')).toBe('test-box');

    const exchange = service.requests.find((r) => r.path === '/api/token')!.body as Record<string, string>;
    expect(Object.keys(exchange)).toEqual(['grant_type', 'code', 'code_verifier', 'redirect_uri', 'app']);
    expect(exchange.code_verifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(url.toString()).not.toContain(exchange.code_verifier);

    const stored = p.computer.secrets.get(APP_ID)!;
    expect(Object.keys(JSON.parse(stored))).toEqual(['refreshToken', 'displayName', 'userId']);
    expect(JSON.parse(stored)).toMatchObject({ displayName: 'Ada Lovelace', userId: 'u1' });
    expect(p.client.getState()).toMatchObject({
      status: 'signed-in',
      displayName: 'Ada Lovelace',
      vault: 'setup',
    });
    expect(states.slice(0, 3)).toEqual(['signed-out', 'signing-in', 'signed-in']);
    expect(p.computer.listenerCount(CALLBACK_EVENT)).toBe(0);
    expect(JSON.stringify([...p.computer.storage.map.entries()])).not.toContain('rt_');
  });

  it.each([
    ['a denied consent', { error: 'access_denied' }, undefined, 'cancelled'],
    ['a timed-out listener', { error: 'timeout' }, 'timeout', 'timeout'],
    ['a foreign state', { state: 'x'.repeat(22) }, MESSAGES.mismatch, MESSAGES.mismatch],
    ['a missing code', { code: undefined }, MESSAGES.mismatch, MESSAGES.mismatch],
  ])('returns to signed out after %s', async (_name, tweak, message, failure) => {
    const p = await startProfile(service, clock);
    const done = p.client.signIn();
    const outcome = done.then(
      () => 'ok',
      (e: Error) => e.message,
    );
    await approveNext(service, p, 'u1', tweak);
    expect(await outcome).toBe(failure);
    expect(p.client.getState()).toEqual(
      message ? { status: 'signed-out', offline: false, message } : { status: 'signed-out', offline: false },
    );
    expect(p.computer.secrets.size).toBe(0);
    expect(service.count('POST', '/api/token')).toBe(0);
  });

  it("ignores other listeners' callbacks and stops waiting on cancel", async () => {
    const p = await startProfile(service, clock);
    const done = p.client.signIn().catch((e: Error) => e.message);
    await until(() => p.computer.opened.length === 1);
    p.computer.emit(CALLBACK_EVENT, { code: 'c', state: 's', port: 1 });
    await new Promise((r) => setTimeout(r, 5));
    expect(p.client.getState().status).toBe('signing-in');
    await p.client.signIn(); // one flow at a time
    expect(p.computer.listened.length).toBe(1);
    p.client.cancel();
    expect(await done).toBe('cancelled');
    expect(p.client.getState()).toEqual({ status: 'signed-out', offline: false });
  });

  it('refuses a code whose PKCE verifier does not match the challenge', async () => {
    const p = await startProfile(service, clock);
    const done = p.client.signIn().catch((e: Error) => e.message);
    await until(() => p.computer.opened.length === 1);
    const url = p.computer.opened[0];
    // The browser is handed a different challenge than the client made.
    const forged = new URL(url);
    forged.searchParams.set('code_challenge', 'A'.repeat(43));
    const { code, state } = await service.approve(forged.toString(), 'u1');
    p.computer.emit(CALLBACK_EVENT, { code, state, port: p.computer.listened[0] });
    expect(await done).toBe('PKCE verifier does not match');
    expect(p.client.getState()).toMatchObject({
      status: 'signed-out',
      message: 'PKCE verifier does not match',
    });
  });

  it('fails the sign-in with the credential store error text', async () => {
    const p = await startProfile(service, clock);
    p.computer.secretStoreError = 'Platform secure storage failure: the keyring is locked';
    const done = p.client.signIn().catch((e: Error) => e.message);
    await approveNext(service, p, 'u1');
    expect(await done).toBe('Platform secure storage failure: the keyring is locked');
    expect(p.client.getState().status).toBe('signed-out');
  });

  it.each([
    ['the same user keeps', 'u1', true],
    ['another user drops', 'u2', false],
  ])('signing in again as %s the vault key', async (_name, userId, kept) => {
    const p = await signedInProfile(service, clock, 'u1');
    service.vaults.set('u1', {
      id: 'v1',
      salt: 'AAAAAAAAAAAAAAAAAAAAAA',
      kdf: { name: 'PBKDF2-SHA256', iterations: 1 },
      check: {},
    });
    await p.client.store({ ...p.client.secret!, vaultKey: 'k'.repeat(43), vaultId: 'v1' });
    const done = p.client.signIn();
    await approveNext(service, p, userId);
    await done.catch(() => {});
    const secret = JSON.parse(p.computer.secrets.get(APP_ID)!);
    expect(secret.userId).toBe(userId);
    expect(secret.vaultKey !== undefined).toBe(kept);
    expect(secret.vaultId !== undefined).toBe(kept);
  });
});

describe('tokens', () => {
  it.each([
    [61, 0],
    [59, 1],
  ])('with %i seconds left makes %i refreshes', async (left, refreshes) => {
    const p = await signedInProfile(service, clock, 'u1');
    const before = service.count('POST', '/api/token');
    clock.advance(3600 * 1000 - left * 1000);
    await p.client.accessToken();
    expect(service.count('POST', '/api/token') - before).toBe(refreshes);
  });

  it('shares one refresh among concurrent callers and stores the new refresh token', async () => {
    const p = await signedInProfile(service, clock, 'u1');
    const oldRefresh = p.client.secret!.refreshToken;
    p.client.access = null;
    const before = service.count('POST', '/api/token');
    const [a, b] = await Promise.all([p.client.accessToken(), p.client.accessToken()]);
    expect(a).toBe(b);
    expect(service.count('POST', '/api/token') - before).toBe(1);
    const stored = JSON.parse(p.computer.secrets.get(APP_ID)!);
    expect(stored.refreshToken).not.toBe(oldRefresh);
    expect(p.client.refreshing).toBeNull();
  });

  it.each([
    [400, 'signed-out', MESSAGES.revoked, false],
    [503, 'signed-in', undefined, true],
  ])('after a refresh refused with %i the state is %s', async (status, result, message, kept) => {
    const p = await signedInProfile(service, clock, 'u1');
    p.client.access = null;
    service.nextTokenStatus = status;
    await expect(p.client.accessToken()).rejects.toMatchObject({ status });
    expect(p.client.getState().status).toBe(result);
    expect(p.client.getState().message).toBe(message);
    expect(p.computer.secrets.has(APP_ID)).toBe(kept);
  });

  it('fails with "Signed out" without a secret', async () => {
    const p = await startProfile(service, clock);
    await expect(p.client.accessToken()).rejects.toThrow('Signed out');
  });
});

describe('requests', () => {
  it('turns an unreachable service into the offline error and forgets a refused token', async () => {
    const p = await signedInProfile(service, clock, 'u1');
    service.offline = true;
    await expect(p.client.call('/api/vault')).rejects.toBeInstanceOf(OfflineError);
    await expect(p.client.call('/api/vault')).rejects.toThrow('Offline');
    service.offline = false;
    expect(p.client.access).not.toBeNull();
    const res = await p.client.call('/api/vault', { headers: { authorization: 'Bearer stale' } });
    expect(res.status).toBe(401);
    expect(p.client.access).toBeNull();
  });

  it.each([
    [{ grant_type: 'refresh_token', refresh_token: 'nope' }, 'invalid_grant'],
    [{ grant_type: 'other' }, 'unsupported grant'],
  ])("post fails with the answer's error text", async (body, text) => {
    const p = await startProfile(service, clock);
    await expect(p.client.post('/api/token', body)).rejects.toMatchObject({ message: text, status: 400 });
  });

  it('post fails with the status when the answer has no error text', async () => {
    const p = await startProfile(service, clock);
    await expect(p.client.post('/api/nothing', {})).rejects.toMatchObject({ status: 401 });
    await expect(p.client.post('/api/nothing', {})).rejects.toThrow('unauthorized');
    const bare = new AccountClient();
    await bare.init(
      { appId: APP_ID, keys: [], onApplied: () => {}, origin: TEST_ORIGIN },
      {
        ...new FakeComputer().deps(service, clock.now),
        fetch: async () => new Response('<html>', { status: 502 }),
      },
    );
    await expect(bare.post('/api/token', {})).rejects.toThrow('Request failed (502)');
  });

  it.each([
    ['https://account.kivoworks.com', true],
    ['http://127.0.0.1:8123', true],
    ['http://localhost:9', true],
    ['http://[::1]:9', true],
    ['http://account.kivoworks.com', false],
    ['http://127.0.0.1.evil.test', false],
    ['ftp://127.0.0.1', false],
    ['not a url', false],
  ])('origin %s allowed: %s', (origin, allowed) => {
    expect(isAllowedOrigin(origin)).toBe(allowed);
  });
});

describe('start and sign-out', () => {
  it('starts signed in from a stored secret and signs out with a logout call', async () => {
    const first = await signedInProfile(service, clock, 'u1');
    const again = await startProfile(service, clock, first.computer);
    expect(again.client.getState()).toMatchObject({
      status: 'signed-in',
      displayName: 'Ada Lovelace',
      vault: 'setup',
    });

    await again.client.signOut();
    expect(again.client.getState()).toEqual({ status: 'signed-out', offline: false });
    expect(first.computer.secrets.has(APP_ID)).toBe(false);
    const logout = service.requests.filter((r) => r.path === '/api/logout');
    expect(logout.length).toBe(1);
    expect(logout[0].authorization).toMatch(/^Bearer at_/);
  });

  it('stays signed out, silently, when the stored secret is unreadable', async () => {
    const computer = new FakeComputer();
    computer.secrets.set(APP_ID, '{"refreshToken":');
    const p = await startProfile(service, clock, computer);
    expect(p.client.getState()).toEqual({ status: 'signed-out', offline: false });
    expect(service.requests.length).toBe(0);
  });
});
