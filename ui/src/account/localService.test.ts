// @vitest-environment node
// The client against the local account service of tests/account over real
// HTTP: sign-in with PKCE, vault setup on one computer, unlock and pull on a
// second, a wrong passphrase, a vault reset, sign-out.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { AccountClient, APP_ID, CALLBACK_EVENT, MESSAGES } from './AccountClient';
import { FakeComputer } from './memoryService';
import { SYNCED_KEYS, until } from './testHarness';

// Deriving a vault key takes 600,000 rounds of PBKDF2: seconds on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

const script = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/account/account_service.py');
let service: ChildProcess;
let origin = '';

beforeAll(async () => {
  expect(existsSync(script)).toBe(true);
  service = spawn('python3', [script], { stdio: ['ignore', 'pipe', 'ignore'] });
  origin = await new Promise<string>((resolvePort, reject) => {
    service.stdout!.on('data', (chunk: Buffer) => {
      const m = /listening on (\d+)/.exec(chunk.toString());
      if (m) resolvePort('http://127.0.0.1:' + m[1]);
    });
    service.on('exit', (code) => reject(new Error('account service exited with ' + code)));
  });
});

afterAll(() => {
  service?.kill();
});

async function control(path: string, body: unknown = {}) {
  const res = await fetch(origin + path, { method: 'POST', body: JSON.stringify(body) });
  expect(res.status).toBe(200);
}

async function serviceState() {
  return (await (await fetch(origin + '/test/state')).json()) as {
    counts: Record<string, number>;
    vaults: Record<string, { id: string }>;
    settings: Record<string, { vid: string; ct: string }>;
    devices: string[];
  };
}

async function computerWithClient(computer = new FakeComputer()) {
  const client = new AccountClient();
  const applied: Record<string, string>[] = [];
  const deps = computer.deps({ fetch: (u: string, i?: RequestInit) => fetch(u, i) } as never, () =>
    Date.now(),
  );
  // The browser: follow the authorize URL to its redirect and call the
  // loopback callback with what the service put in it.
  deps.openUrl = async (url: string) => {
    const res = await fetch(url, { redirect: 'manual' });
    const location = new URL(res.headers.get('location')!);
    const payload: Record<string, unknown> = { port: Number(location.port) };
    for (const [k, v] of location.searchParams) payload[k] = v;
    setTimeout(() => computer.emit(CALLBACK_EVENT, payload), 0);
  };
  await client.init({ appId: APP_ID, keys: SYNCED_KEYS, onApplied: (p) => applied.push(p), origin }, deps);
  return { computer, client, applied };
}

it('signs in, sets up the vault, and a second computer unlocks it and receives the palette', async () => {
  await control('/test/user', { id: 'usr_e2e', displayName: 'Eve Example' });
  const first = await computerWithClient();
  await first.client.signIn();
  expect(first.client.getState()).toMatchObject({
    status: 'signed-in',
    displayName: 'Eve Example',
    vault: 'setup',
  });

  first.computer.storage.setItem('tallyvane.palette', 'miami');
  first.client.notifyLocalChange();
  await first.client.setupPassphrase('Grüße aus Köln 2026');
  let state = await serviceState();
  expect(state.vaults.usr_e2e.id).toMatch(/^vault_/);
  expect(state.settings['usr_e2e|' + APP_ID].vid).toBe(state.vaults.usr_e2e.id);
  expect(state.settings['usr_e2e|' + APP_ID].ct).not.toContain('miami');
  expect(state.devices).toEqual(['test-box']);

  const second = await computerWithClient();
  await second.client.signIn();
  expect(second.client.getState().vault).toBe('locked');
  await expect(second.client.unlock('Grüsse aus Köln 2026')).rejects.toThrow(MESSAGES.wrongPassphrase);
  // NFKC: the same words typed with a decomposed umlaut.
  await second.client.unlock('Gru\u0308ße aus Ko\u0308ln 2026');
  expect(second.computer.storage.getItem('tallyvane.palette')).toBe('miami');
  expect(second.applied).toEqual([{ 'tallyvane.palette': 'miami' }]);

  // Reset on the account page: the next push answers 409 and asks for a new passphrase.
  await control('/test/reset-vault', { id: 'usr_e2e' });
  first.computer.storage.setItem('tallyvane.palette', 'matrix');
  await first.client.syncNow();
  expect(first.client.getState()).toMatchObject({ vault: 'setup', message: MESSAGES.resetChoose });
  await first.client.setupPassphrase('a new passphrase');
  await second.client.syncNow();
  expect(second.client.getState()).toMatchObject({ vault: 'locked', message: MESSAGES.resetEnter });

  await first.client.signOut();
  expect(first.computer.secrets.has(APP_ID)).toBe(false);
  state = await serviceState();
  expect(state.counts['POST /api/logout']).toBe(1);
});

it('ends the sign-in without a message when the user refuses', async () => {
  await control('/test/deny');
  const p = await computerWithClient();
  await expect(p.client.signIn()).rejects.toThrow('cancelled');
  expect(p.client.getState()).toEqual({ status: 'signed-out', offline: false });
});

it('is offline when the service is gone', async () => {
  await control('/test/user', { id: 'usr_off', displayName: 'Otto' });
  const p = await computerWithClient();
  await p.client.signIn();
  await until(() => p.client.getState().vault === 'setup');
  p.client.config.origin = 'http://127.0.0.1:9';
  p.client.access = null;
  await expect(p.client.syncNow()).rejects.toThrow('Offline');
  expect(p.client.getState().offline).toBe(true);
});

it('refuses a code exchanged with a verifier that does not match its challenge', async () => {
  await control('/test/user', { id: 'usr_pkce', displayName: 'Pat' });
  const verifier = 'v'.repeat(64);
  const authorize = new URL(origin + '/app/authorize');
  const redirect = 'http://127.0.0.1:1/callback';
  for (const [k, v] of [
    ['app', APP_ID],
    ['redirect_uri', redirect],
    ['state', 's'.repeat(22)],
    ['code_challenge', 'A'.repeat(43)],
    ['code_challenge_method', 'S256'],
    ['device', 'box'],
  ]) {
    authorize.searchParams.append(k, v);
  }
  const res = await fetch(authorize, { redirect: 'manual' });
  expect(res.status).toBe(302);
  const code = new URL(res.headers.get('location')!).searchParams.get('code');
  const exchange = (body: object) =>
    fetch(origin + '/api/token', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  const refused = await exchange({
    grant_type: 'authorization_code',
    code,
    code_verifier: verifier,
    redirect_uri: redirect,
    app: APP_ID,
  });
  expect(refused.status).toBe(400);
  expect(await refused.json()).toEqual({ error: 'The PKCE verifier does not match.' });
  // A code is single-use, refused or not.
  const again = await exchange({
    grant_type: 'authorization_code',
    code,
    code_verifier: verifier,
    redirect_uri: redirect,
    app: APP_ID,
  });
  expect(again.status).toBe(400);
  const plain = await fetch(authorize.toString().replace('S256', 'plain'), { redirect: 'manual' });
  expect(plain.status).toBe(400);
});
