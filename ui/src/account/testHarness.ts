// Builds signed-in clients over the in-memory service for the client's tests.

import { AccountClient, APP_ID, CALLBACK_EVENT, type AccountConfig } from './AccountClient';
import { FakeComputer, MemoryService, TEST_ORIGIN } from './memoryService';

export const SYNCED_KEYS = ['tallyvane.appearance', 'tallyvane.palette', 'tallyvane.bandedRows'];

export class FakeClock {
  t = 1_765_000_000_000;
  now = () => this.t;
  advance(ms: number): void {
    this.t += ms;
  }
}

export async function until(cond: () => boolean, what = 'condition'): Promise<void> {
  for (let i = 0; i < 2000; i++) {
    if (cond()) return;
    await new Promise((r) => setTimeout(r, 0));
  }
  throw new Error('timed out waiting for ' + what);
}

export interface Profile {
  computer: FakeComputer;
  client: AccountClient;
  applied: Record<string, string>[];
}

export async function startProfile(service: MemoryService, clock: FakeClock, computer = new FakeComputer()) {
  const client = new AccountClient();
  const applied: Record<string, string>[] = [];
  const config: AccountConfig = {
    appId: APP_ID,
    keys: SYNCED_KEYS,
    onApplied: (p) => applied.push(p),
    origin: TEST_ORIGIN,
  };
  await client.init(config, computer.deps(service, clock.now));
  return { computer, client, applied } as Profile;
}

// Plays the browser: approves the authorize URL the client opened as
// `userId` and delivers the callback to the listener's port.
export async function approveNext(service: MemoryService, profile: Profile, userId: string, tweak = {}) {
  const { computer } = profile;
  const before = computer.opened.length;
  await until(() => computer.opened.length > before, 'the authorize URL');
  const url = computer.opened[computer.opened.length - 1];
  const { code, state } = await service.approve(url, userId);
  const port = Number(new URL(new URL(url).searchParams.get('redirect_uri')!).port);
  computer.emit(CALLBACK_EVENT, { code, state, port, ...tweak });
  return url;
}

export async function signedInProfile(
  service: MemoryService,
  clock: FakeClock,
  userId: string,
  computer?: FakeComputer,
) {
  const p = await startProfile(service, clock, computer);
  const done = p.client.signIn();
  await approveNext(service, p, userId);
  await done;
  return p;
}
