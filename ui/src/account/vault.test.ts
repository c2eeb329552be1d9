// @vitest-environment node
import { APP_ID, MESSAGES } from './AccountClient';
import { decodeBase64url, encodeBase64url } from './base64url';
import { FakeComputer, MemoryService } from './memoryService';
import { FakeClock, signedInProfile, type Profile } from './testHarness';
import { CHECK_TEXT, checkAad, decryptText, deriveVaultKey, encryptText, settingsAad } from './vaultCrypto';

// Deriving a vault key takes 600,000 rounds of PBKDF2: seconds on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

const PASS = 'correct horse battery';
let clock: FakeClock;
let service: MemoryService;

// A vault made elsewhere with a small iteration count, so that unlocking in
// these tests is quick; the vault's own count is what unlocking uses.
async function seedVault(userId: string, passphrase = PASS, iterations = 1000) {
  const salt = Uint8Array.from({ length: 16 }, (_, i) => i + 1);
  const key = await deriveVaultKey(passphrase, salt, iterations);
  const check = await encryptText(key, CHECK_TEXT, checkAad(userId));
  service.vaults.set(userId, {
    id: 'vault_seed',
    salt: encodeBase64url(salt),
    kdf: { name: 'PBKDF2-SHA256', iterations },
    check,
  });
  return key;
}

async function remotePayload(userId: string, key: Uint8Array) {
  const data = service.settings.get(userId + '|' + APP_ID) as {
    iv: string;
    ct: string;
    vid: string;
    v: number;
  };
  return { ...data, payload: JSON.parse(await decryptText(key, data, settingsAad(userId, APP_ID))) };
}

function putCount() {
  return service.count('PUT', '/api/settings/' + APP_ID);
}

function meta(p: Profile) {
  return JSON.parse(p.computer.storage.getItem('kivoworks.account.' + APP_ID) ?? 'null');
}

beforeEach(() => {
  clock = new FakeClock();
  service = new MemoryService(clock.now);
  service.addUser('u1', 'Ada Lovelace');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('setting up the vault', () => {
  it('refuses 7 characters before any request and sets up with 8', async () => {
    const p = await signedInProfile(service, clock, 'u1');
    p.computer.storage.setItem('tallyvane.palette', 'warm');
    const before = service.requests.length;
    await expect(p.client.setupPassphrase('1234567')).rejects.toThrow(MESSAGES.tooShort);
    expect(service.requests.length).toBe(before);

    await p.client.setupPassphrase('12345678');
    const vault = service.vaults.get('u1')!;
    expect(vault.kdf).toEqual({ name: 'PBKDF2-SHA256', iterations: 600000 });
    expect(decodeBase64url(vault.salt).length).toBe(16);
    const secret = JSON.parse(p.computer.secrets.get(APP_ID)!);
    expect(Object.keys(secret)).toEqual(['refreshToken', 'displayName', 'userId', 'vaultKey', 'vaultId']);
    expect(secret.vaultKey).toHaveLength(43);
    expect(secret.vaultId).toBe(vault.id);
    const key = decodeBase64url(secret.vaultKey);
    expect(await decryptText(key, vault.check as never, 'check|u1')).toBe(CHECK_TEXT);
    // The first sync pushed the local values.
    const remote = await remotePayload('u1', key);
    expect(remote.v).toBe(1);
    expect(remote.vid).toBe(vault.id);
    expect(remote.payload).toEqual({ prefs: { 'tallyvane.palette': 'warm' }, changedAt: clock.t });
    expect(p.client.getState()).toMatchObject({ vault: 'ready', lastSync: clock.t, offline: false });
    expect(JSON.stringify([...p.computer.storage.map.values()])).not.toContain(secret.vaultKey);
  });

  it('turns to "locked" when another computer set up the vault first', async () => {
    await seedVault('u1');
    const p = await signedInProfile(service, clock, 'u1');
    expect(p.client.getState().vault).toBe('locked');
    await expect(p.client.setupPassphrase('another passphrase')).rejects.toThrow(MESSAGES.vaultExists);
    expect(p.client.getState().vault).toBe('locked');
    expect(JSON.parse(p.computer.secrets.get(APP_ID)!).vaultKey).toBeUndefined();
  });
});

describe('unlocking', () => {
  it('opens the vault on a second computer and applies the synced values without pushing back', async () => {
    const key = await seedVault('u1');
    const first = await signedInProfile(service, clock, 'u1');
    await first.client.unlock(PASS);
    first.computer.storage.setItem('tallyvane.palette', 'miami');
    first.computer.storage.setItem('tallyvane.appearance', 'dark');
    clock.advance(1000);
    first.client.notifyLocalChange();
    await first.client.syncNow();
    const changedAt = (await remotePayload('u1', key)).payload.changedAt;
    expect(changedAt).toBe(clock.t);

    clock.advance(60_000);
    const second = await signedInProfile(service, clock, 'u1', new FakeComputer());
    expect(second.client.getState().vault).toBe('locked');
    await expect(second.client.unlock('wrong passphrase')).rejects.toThrow(MESSAGES.wrongPassphrase);
    expect(JSON.parse(second.computer.secrets.get(APP_ID)!).vaultKey).toBeUndefined();

    const puts = putCount();
    await second.client.unlock(PASS);
    const secret = JSON.parse(second.computer.secrets.get(APP_ID)!);
    expect(secret.vaultKey).toBe(encodeBase64url(key));
    expect(secret.vaultId).toBe('vault_seed');
    expect(second.computer.storage.getItem('tallyvane.palette')).toBe('miami');
    expect(second.computer.storage.getItem('tallyvane.appearance')).toBe('dark');
    expect(second.applied).toEqual([{ 'tallyvane.palette': 'miami', 'tallyvane.appearance': 'dark' }]);
    expect(putCount()).toBe(puts);
    expect(meta(second)).toEqual({ localChangedAt: changedAt, lastSync: clock.t });
    expect(second.client.getState()).toMatchObject({
      status: 'signed-in',
      vault: 'ready',
      lastSync: clock.t,
    });
  });

  it('asks for a passphrase to set up when there is no vault', async () => {
    const p = await signedInProfile(service, clock, 'u1');
    p.client.state.vault = 'locked';
    await expect(p.client.unlock(PASS)).rejects.toThrow(MESSAGES.noVault);
    expect(p.client.getState().vault).toBe('setup');
  });

  it('refuses both operations when signed out', async () => {
    const p = await signedInProfile(service, clock, 'u1');
    await p.client.signOut();
    await expect(p.client.unlock(PASS)).rejects.toThrow(MESSAGES.signInFirst);
    await expect(p.client.setupPassphrase(PASS)).rejects.toThrow(MESSAGES.signInFirst);
  });
});

describe('sync', () => {
  async function readyProfile() {
    const key = await seedVault('u1');
    const p = await signedInProfile(service, clock, 'u1');
    await p.client.unlock(PASS);
    return { p, key };
  }

  it('only moves lastSync when the values are equal', async () => {
    const { p } = await readyProfile();
    p.computer.storage.setItem('tallyvane.bandedRows', '1');
    p.client.notifyLocalChange();
    await p.client.syncNow();
    const puts = putCount();
    const before = meta(p);
    clock.advance(5000);
    await p.client.syncNow();
    expect(putCount()).toBe(puts);
    expect(meta(p)).toEqual({ localChangedAt: before.localChangedAt, lastSync: clock.t });
    expect(p.applied).toEqual([]);
  });

  it('pushes with the stored change time when there is no remote record', async () => {
    const { p, key } = await readyProfile();
    service.settings.clear();
    p.computer.storage.setItem('tallyvane.palette', 'warm');
    p.client.saveMeta({ localChangedAt: 1234, lastSync: 0 });
    await p.client.syncNow();
    expect((await remotePayload('u1', key)).payload).toEqual({
      prefs: { 'tallyvane.palette': 'warm' },
      changedAt: 1234,
    });
  });

  it.each([
    [
      'a record of another vault',
      async () => {
        service.settings.set('u1|' + APP_ID, {
          v: 1,
          vid: 'vault_other',
          iv: 'AAAAAAAAAAAAAAAA',
          ct: 'AAAA',
        });
      },
      'locked',
      MESSAGES.resetEnter,
    ],
    [
      'an undecryptable record',
      async () => {
        service.settings.set('u1|' + APP_ID, {
          v: 1,
          vid: 'vault_seed',
          iv: 'AAAAAAAAAAAAAAAA',
          ct: 'AAAAAAAAAAAAAAAAAAAAAAAA',
        });
      },
      'locked',
      MESSAGES.undecryptable,
    ],
    [
      'a vault reset on the account page (409 on push)',
      async () => {
        service.resetVault('u1');
      },
      'setup',
      MESSAGES.resetChoose,
    ],
  ])('forgets the key after %s', async (_name, arrange, vault, message) => {
    const { p } = await readyProfile();
    p.computer.storage.setItem('tallyvane.palette', 'mac');
    await arrange();
    await p.client.syncNow();
    expect(p.client.getState()).toMatchObject({ vault, message });
    const secret = JSON.parse(p.computer.secrets.get(APP_ID)!);
    expect(secret.vaultKey).toBeUndefined();
    expect(secret.vaultId).toBeUndefined();
    expect(p.computer.storage.getItem('tallyvane.palette')).toBe('mac');
  });

  it('sets up again after a reset and the old record is replaced', async () => {
    const { p } = await readyProfile();
    service.resetVault('u1');
    p.computer.storage.setItem('tallyvane.palette', 'matrix');
    await p.client.syncNow();
    expect(p.client.getState().vault).toBe('setup');
    await p.client.setupPassphrase('a brand new passphrase');
    const secret = JSON.parse(p.computer.secrets.get(APP_ID)!);
    const remote = await remotePayload('u1', decodeBase64url(secret.vaultKey));
    expect(remote.vid).toBe(service.vaults.get('u1')!.id);
    expect(remote.payload.prefs).toEqual({ 'tallyvane.palette': 'matrix' });
    expect(p.client.getState()).toMatchObject({ vault: 'ready' });
    expect(p.client.getState().message).toBeUndefined();
  });

  it('marks the state offline when the service cannot be reached, and clears it on the next sync', async () => {
    const { p } = await readyProfile();
    service.offline = true;
    await expect(p.client.syncNow()).rejects.toThrow('Offline');
    expect(p.client.getState().offline).toBe(true);
    service.offline = false;
    await p.client.syncNow();
    expect(p.client.getState().offline).toBe(false);
  });

  it('fails with the status when the service refuses the settings request', async () => {
    const { p } = await readyProfile();
    const fetch = p.client.deps.fetch;
    p.client.deps.fetch = async (url, init) =>
      url.includes('/api/settings/') ? new Response('{}', { status: 500 }) : fetch(url, init);
    await expect(p.client.syncNow()).rejects.toThrow('Sync failed (500)');
  });

  it('pushes once, 1500 ms after the last of three quick changes', async () => {
    const { p, key } = await readyProfile();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const puts = putCount();
    for (const palette of ['warm', 'mac', 'pineapple']) {
      p.computer.storage.setItem('tallyvane.palette', palette);
      clock.advance(400);
      p.client.notifyLocalChange();
      await vi.advanceTimersByTimeAsync(400);
    }
    expect(putCount()).toBe(puts);
    await vi.advanceTimersByTimeAsync(1099);
    expect(putCount()).toBe(puts);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await new Promise((r) => setTimeout(r, 20));
    expect(putCount()).toBe(puts + 1);
    expect((await remotePayload('u1', key)).payload).toEqual({
      prefs: { 'tallyvane.palette': 'pineapple' },
      changedAt: clock.t,
    });
  });

  it('ignores local changes while applying remote values and schedules nothing when signed out', async () => {
    const { p } = await readyProfile();
    p.client.applying = true;
    p.client.notifyLocalChange();
    expect(p.client.pushTimer).toBeNull();
    p.client.applying = false;
    await p.client.signOut();
    p.client.notifyLocalChange();
    expect(p.client.pushTimer).toBeNull();
    expect(meta(p).localChangedAt).toBe(clock.t);
  });
});
