import { afterEach, describe, expect, it, vi } from 'vitest';
import { BotMonitor, HOLD_KEY, RELOAD_RETRY_NOTICE, SEEN_AT_KEY } from './monitor';
import { FakeClock, MemoryHost, MemoryPrefs, settle } from './testing';

const ROOT = '/srv/Kivo Apps';
const BOOK = `${ROOT}/Team/book.xlsx`;
const ACTIVITY = `${ROOT}/.kivo-apps-activity.json`;
// SHA-1 of "team/book.xlsx".
const MARKER = `${ROOT}/.kivo-apps-open/c80a36cafcb269c3c453104b1348f824f4ad1677.json`;

function activityText(clock: FakeClock, events: object[] = [], bots?: object[]) {
  const iso = (t: number) => new Date(t).toISOString();
  return JSON.stringify({
    v: 1,
    updated: iso(clock.now()),
    bots: bots ?? [{ id: 'b1', name: 'Sorter', owner: 'Ana', lastSeen: iso(clock.now() - 60_000) }],
    events,
  });
}

interface Setup {
  clock: FakeClock;
  host: MemoryHost;
  prefs: MemoryPrefs;
  monitor: BotMonitor;
  reload: ReturnType<typeof vi.fn>;
  state: { dirty: boolean; reloadFails: boolean; loaded: string | null };
  open(path: string | null): Promise<void>;
  setDirty(dirty: boolean): Promise<void>;
  botWrites(path: string, text: string, by?: string): void;
}

const monitors: BotMonitor[] = [];
afterEach(() => monitors.splice(0).forEach((m) => m.stop()));

// A monitor over an in-memory host, fed the way the shell feeds it: the open
// path and dirty state, `synced` after each load, and a reload that reads the
// file and refuses while there are unsaved changes.
async function setup(
  options: { files?: Record<string, string>; defaultRoots?: string[]; prefs?: Record<string, string> } = {},
): Promise<Setup> {
  const clock = new FakeClock();
  const host = new MemoryHost(clock);
  const prefs = new MemoryPrefs();
  for (const [k, v] of Object.entries(options.prefs ?? {})) prefs.set(k, v);
  for (const [p, t] of Object.entries(options.files ?? {})) host.put(p, t);
  host.defaultRoots = options.defaultRoots ?? [];
  const state = { dirty: false, reloadFails: false, loaded: null as string | null };
  let monitor: BotMonitor;
  let path: string | null = null;
  const reload = vi.fn(async ({ onlyIfClean }: { onlyIfClean: boolean }) => {
    const bytes = (await host.invoke('read_file_bytes', { path })) as number[];
    if ((onlyIfClean && state.dirty) || state.reloadFails) throw new Error('Could not reload the workbook.');
    state.loaded = new TextDecoder().decode(Uint8Array.from(bytes));
    monitor.synced(path);
  });
  monitor = new BotMonitor({ host, reload, clock, prefs, isDirty: () => state.dirty });
  monitors.push(monitor);
  const update = () => monitor.update({ product: 'Ledgerloft', path, dirty: state.dirty });
  update();
  monitor.start();
  await settle();
  return {
    clock,
    host,
    prefs,
    monitor,
    reload,
    state,
    async open(p) {
      path = p;
      monitor.synced(p);
      update();
      await settle();
    },
    async setDirty(dirty) {
      state.dirty = dirty;
      update();
      await settle();
    },
    botWrites(p, text, by) {
      host.put(p, text);
      if (by) {
        const events = [
          { ts: new Date(clock.now()).toISOString(), bot: by, kind: 'write', file: 'Team/book.xlsx' },
        ];
        host.put(ACTIVITY, activityText(clock, events));
      }
    },
  };
}

const withBook = (extra: Record<string, string> = {}) => ({ files: { [BOOK]: 'v1', ...extra } });

// A clean workbook open for one check, so that its baseline has a stat.
async function watching(): Promise<Setup> {
  const s = await setup(withBook());
  await s.open(BOOK);
  await s.clock.advance(2_000);
  return s;
}

// Unsaved changes, then an outside rewrite seen by two checks in a row.
async function conflictWith(s: Setup, text: string): Promise<void> {
  await s.setDirty(true);
  s.host.put(BOOK, text);
  await s.clock.advance(4_000);
}

describe('finding the shared folder', () => {
  it('watches the folder with the activity file above the open workbook', async () => {
    const s = await setup(withBook({ [ACTIVITY]: '{}' }));
    await s.open(BOOK);
    expect(s.monitor.getView().activityRoot).toBe(ROOT);
    expect(s.monitor.getView().watchedRoot).toBe(ROOT);
  });

  it('falls back to the first default root without a file, and to none without roots', async () => {
    const s = await setup({ defaultRoots: ['/home/ana/Kivo Apps', '/mnt/Kivo Apps'] });
    expect(s.monitor.getView()).toMatchObject({ activityRoot: null, watchedRoot: '/home/ana/Kivo Apps' });
    expect(s.monitor.getView().holdAvailable).toBe(false);
    const none = await setup();
    expect(none.monitor.getView().watchedRoot).toBeNull();
  });

  it('searches again every minute', async () => {
    const s = await setup({ files: { '/home/ana/Shared/book.xlsx': 'v1' } });
    await s.open('/home/ana/Shared/book.xlsx');
    expect(s.monitor.getView().watchedRoot).toBeNull();
    s.host.put('/home/ana/.kivo-apps-activity.json', '{}');
    await s.clock.advance(59_000);
    expect(s.monitor.getView().watchedRoot).toBeNull();
    await s.clock.advance(1_000);
    expect(s.monitor.getView().activityRoot).toBe('/home/ana');
  });
});

describe('reading activity', () => {
  it('reads at once, every five seconds, and drops what is no longer there', async () => {
    const s = await setup(withBook());
    s.host.put(ACTIVITY, activityText(s.clock));
    await s.open(BOOK);
    const view = () => s.monitor.getView();
    expect(view().summary.bots.map((b) => [b.name, b.connected])).toEqual([['Sorter', true]]);
    s.host.put(ACTIVITY, JSON.stringify({ v: 2, bots: [], events: [] }));
    await s.clock.advance(4_999);
    expect(view().summary.connected).toBe(1);
    await s.clock.advance(1);
    expect(view().summary.bots).toEqual([]);
    s.host.put(ACTIVITY, activityText(s.clock));
    await s.clock.advance(5_000);
    expect(view().summary.bots).toHaveLength(1);
    s.host.files.delete(ACTIVITY);
    await s.clock.advance(5_000);
    expect(view().summary.bots).toEqual([]);
  });

  it('lets a bot go out of connected state as time passes', async () => {
    const s = await setup(withBook());
    s.host.put(ACTIVITY, activityText(s.clock));
    await s.open(BOOK);
    await s.clock.advance(13 * 60_000 + 55_000);
    expect(s.monitor.getView().summary.connected).toBe(1);
    await s.clock.advance(5_000);
    expect(s.monitor.getView().summary.connected).toBe(0);
  });

  it('counts events after the last look at the popover as unseen, and opening it clears them', async () => {
    const s = await setup({
      ...withBook(),
      prefs: { [SEEN_AT_KEY]: String(Date.UTC(2026, 11, 13, 11, 0, 0)) },
    });
    const events = Array.from({ length: 10 }, (_, i) => ({
      ts: new Date(s.clock.now() - 1000 * i).toISOString(),
      bot: 'Sorter',
      kind: 'write',
    }));
    s.host.put(ACTIVITY, activityText(s.clock, events));
    await s.open(BOOK);
    expect(s.monitor.getView().summary.unseen).toBe(10);
    s.monitor.openPopover();
    expect(s.monitor.getView().summary.unseen).toBe(0);
    expect(Number(s.prefs.get(SEEN_AT_KEY))).toBe(s.clock.now());
    s.monitor.closePopover();
    expect(s.monitor.getView().popoverOpen).toBe(false);
  });

  it.each([[null], ['-5'], ['soon']])(
    'starts the seen time now when the stored one is %s',
    async (stored) => {
      const s = await setup(stored === null ? {} : { prefs: { [SEEN_AT_KEY]: stored } });
      expect(s.prefs.get(SEEN_AT_KEY)).toBe(String(s.clock.now()));
    },
  );
});

describe('the open-file marker', () => {
  it('is written at once with the dirty and hold states, and again when either changes', async () => {
    const s = await setup(withBook({ [ACTIVITY]: activityText(new FakeClock()) }));
    await s.open(BOOK);
    expect(s.host.json(MARKER)).toEqual({
      v: 1,
      file: 'Team/book.xlsx',
      app: 'Ledgerloft',
      ts: s.clock.now(),
      dirty: false,
      hold: false,
    });
    await s.clock.advance(1_000);
    await s.setDirty(true);
    expect(s.host.json(MARKER)).toMatchObject({ dirty: true, ts: s.clock.now() });
    s.monitor.setHold(true);
    await settle();
    expect(s.host.json(MARKER)).toMatchObject({ dirty: true, hold: true });
    expect(s.prefs.get(HOLD_KEY)).toBe('1');
    s.monitor.setHold(false);
    await settle();
    expect(s.prefs.get(HOLD_KEY)).toBe('0');
  });

  it('beats every thirty seconds', async () => {
    const s = await setup(withBook({ [ACTIVITY]: '{}' }));
    await s.open(BOOK);
    const start = s.clock.now();
    await s.clock.advance(29_999);
    expect(s.host.json(MARKER)).toMatchObject({ ts: start });
    await s.clock.advance(1);
    expect(s.host.json(MARKER)).toMatchObject({ ts: start + 30_000 });
  });

  it('is written in a Kivo Apps folder without activity file, with the stored hold', async () => {
    const s = await setup({ ...withBook(), prefs: { [HOLD_KEY]: '1' } });
    await s.open(BOOK);
    expect(s.host.json(MARKER)).toMatchObject({ hold: true, dirty: false });
    expect(s.monitor.getView().holdAvailable).toBe(true);
  });

  it('is removed when another file opens, when the page goes and when the monitor stops', async () => {
    const other = `${ROOT}/q2.xlsx`;
    const s = await setup(withBook({ [other]: 'x' }));
    await s.open(BOOK);
    expect(s.host.files.has(MARKER)).toBe(true);
    await s.open(other);
    expect(s.host.files.has(MARKER)).toBe(false);
    const otherMarker = [...s.host.files.keys()].filter((p) => p.includes('.kivo-apps-open/'));
    expect(otherMarker).toHaveLength(1);
    s.monitor.pageHidden();
    await settle();
    expect(s.host.files.has(otherMarker[0])).toBe(false);
    await s.open(BOOK);
    expect(s.host.files.has(MARKER)).toBe(true);
    s.monitor.stop();
    await settle();
    expect(s.host.files.has(MARKER)).toBe(false);
    expect(s.clock.pendingTimers()).toBe(0);
  });

  it('comes back with the activity reads when a stopped monitor starts again', async () => {
    const s = await setup(withBook());
    s.host.put(ACTIVITY, activityText(s.clock));
    await s.open(BOOK);
    s.monitor.stop();
    await settle();
    expect(s.host.files.has(MARKER)).toBe(false);
    expect(s.monitor.getView().watchedRoot).toBeNull();
    s.monitor.start();
    await settle();
    expect(s.host.files.has(MARKER)).toBe(true);
    s.host.put(ACTIVITY, activityText(s.clock, [], []));
    await s.clock.advance(5_000);
    expect(s.monitor.getView()).toMatchObject({ watchedRoot: ROOT, holdAvailable: true });
    expect(s.monitor.getView().summary.bots).toEqual([]);
  });

  it('is gone once closing has waited for it', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.setDirty(true);
    await s.monitor.close();
    expect(s.host.files.has(MARKER)).toBe(false);
    expect(s.host.calls.at(-1)).toEqual({ command: 'remove_file_quiet', args: { path: MARKER } });
  });

  it('is not written for a file outside the shared folder, and the hold cannot change then', async () => {
    const s = await setup({ files: { '/home/ana/book.xlsx': 'v1' }, defaultRoots: [ROOT] });
    await s.open('/home/ana/book.xlsx');
    expect(s.monitor.getView().watchedRoot).toBe(ROOT);
    s.monitor.setHold(true);
    await settle();
    expect(s.monitor.getView()).toMatchObject({ hold: false, holdAvailable: false });
    expect(s.host.calls.filter((c) => c.command === 'write_file_bytes')).toEqual([]);
  });

  it('stays quiet when it cannot be written', async () => {
    const s = await setup(withBook());
    s.host.failing.add('write_file_bytes');
    await s.open(BOOK);
    await s.setDirty(true);
    await s.clock.advance(30_000);
    expect(s.host.files.has(MARKER)).toBe(false);
    expect(s.monitor.getView().notice).toBeNull();
  });
});

describe('changes of the open file', () => {
  it('does not count the application’s own save', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.clock.advance(2_000);
    s.host.put(BOOK, 'saved by us');
    s.monitor.synced(BOOK);
    await s.clock.advance(10_000);
    expect(s.reload).not.toHaveBeenCalled();
    expect(s.monitor.getView().notice).toBeNull();
  });

  it('reloads a clean document once two checks in a row see the change, naming the bot', async () => {
    const s = await setup(withBook());
    s.host.put(ACTIVITY, activityText(s.clock));
    await s.open(BOOK);
    await s.clock.advance(2_000); // takes the baseline's stat
    s.botWrites(BOOK, 'v2 by the bot', 'Sorter');
    await s.clock.advance(2_000);
    expect(s.reload).not.toHaveBeenCalled();
    await s.clock.advance(2_000);
    expect(s.reload).toHaveBeenCalledWith({ onlyIfClean: true });
    expect(s.reload).toHaveBeenCalledTimes(1);
    expect(s.state.loaded).toBe('v2 by the bot');
    expect(s.monitor.getView().notice).toBe('Sorter updated book.xlsx. Reloaded.');
    await s.clock.advance(8_999);
    expect(s.monitor.getView().notice).not.toBeNull();
    await s.clock.advance(1);
    expect(s.monitor.getView().notice).toBeNull();
    await s.clock.advance(20_000);
    expect(s.reload).toHaveBeenCalledTimes(1);
  });

  it('says the file changed on disk when no bot claims the write', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.clock.advance(2_000);
    s.host.put(BOOK, 'v2');
    await s.clock.advance(4_000);
    expect(s.monitor.getView().notice).toBe('book.xlsx changed on disk. Reloaded.');
    s.monitor.dismissNotice();
    expect(s.monitor.getView().notice).toBeNull();
  });

  it('waits while the file keeps changing, and forgets a change that was undone', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.clock.advance(2_000);
    const original = s.host.files.get(BOOK)!;
    s.host.put(BOOK, 'v2');
    await s.clock.advance(2_000);
    s.host.put(BOOK, 'v2 and more');
    await s.clock.advance(2_000);
    expect(s.reload).not.toHaveBeenCalled();
    // Put back as it was: the change seen before no longer counts.
    s.host.files.set(BOOK, original);
    await s.clock.advance(2_000);
    await s.clock.advance(2_000);
    s.host.put(BOOK, 'v3');
    await s.clock.advance(2_000);
    expect(s.reload).not.toHaveBeenCalled();
    await s.clock.advance(2_000);
    expect(s.reload).toHaveBeenCalledTimes(1);
  });

  it('reports a reload that failed, and does not try that version again', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.clock.advance(2_000);
    s.state.reloadFails = true;
    s.host.put(BOOK, 'half-written');
    await s.clock.advance(4_000);
    expect(s.monitor.getView().notice).toBe('book.xlsx changed on disk, but it could not be reloaded yet.');
    await s.clock.advance(10_000);
    expect(s.reload).toHaveBeenCalledTimes(1);
  });

  it('ignores a file that cannot be seen', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.clock.advance(2_000);
    s.host.files.delete(BOOK);
    await s.clock.advance(10_000);
    expect(s.reload).not.toHaveBeenCalled();
    expect(s.monitor.getView().conflict).toBeNull();
  });

  it('shows a conflict with unsaved changes, once per version, naming the bot', async () => {
    const s = await setup(withBook());
    s.host.put(ACTIVITY, activityText(s.clock));
    await s.open(BOOK);
    await s.clock.advance(2_000);
    await s.setDirty(true);
    s.botWrites(BOOK, 'v2', 'Sorter');
    await s.clock.advance(4_000);
    expect(s.reload).not.toHaveBeenCalled();
    expect(s.monitor.getView().conflict).toEqual({ writer: 'Sorter' });
    s.monitor.keepMine();
    expect(s.monitor.getView().conflict).toBeNull();
    await s.clock.advance(10_000);
    expect(s.monitor.getView().conflict).toBeNull();
    s.host.put(BOOK, 'v3');
    await s.clock.advance(4_000);
    expect(s.monitor.getView().conflict).toEqual({ writer: 'Sorter' });
    expect(s.reload).not.toHaveBeenCalled();
    expect(s.state.loaded).toBeNull();
  });

  it('names nobody for a change the activity file does not explain', async () => {
    const s = await watching();
    await conflictWith(s, 'v2');
    expect(s.monitor.getView().conflict).toEqual({ writer: null });
  });

  it('reloads on the user’s choice, and a save settles the conflict too', async () => {
    const s = await watching();
    await conflictWith(s, 'v2');
    expect(s.monitor.getView().conflict).not.toBeNull();
    await s.monitor.reloadConflict();
    expect(s.reload).toHaveBeenLastCalledWith({ onlyIfClean: false });
    expect(s.state.loaded).toBe('v2');
    await s.setDirty(false);
    expect(s.monitor.getView().conflict).toBeNull();
    await conflictWith(s, 'v3');
    expect(s.monitor.getView().conflict).not.toBeNull();
    s.monitor.synced(BOOK);
    expect(s.monitor.getView().conflict).toBeNull();
    await s.clock.advance(10_000);
    expect(s.monitor.getView().conflict).toBeNull();
  });

  it('asks to try again when the chosen reload fails', async () => {
    const s = await watching();
    await conflictWith(s, 'v2');
    s.state.reloadFails = true;
    await s.monitor.reloadConflict();
    expect(s.monitor.getView().notice).toBe(RELOAD_RETRY_NOTICE);
    expect(s.monitor.getView().conflict).toBeNull();
  });

  it('turns a reload refused for new unsaved changes into a conflict', async () => {
    const s = await setup(withBook());
    await s.open(BOOK);
    await s.clock.advance(2_000);
    s.host.put(BOOK, 'v2');
    await s.clock.advance(2_000);
    // The user starts typing just as the second check decides to reload.
    s.reload.mockImplementationOnce(async () => {
      s.state.dirty = true;
      throw new Error('Could not reload the workbook.');
    });
    await s.clock.advance(2_000);
    expect(s.reload).toHaveBeenCalledTimes(1);
    expect(s.monitor.getView().conflict).toEqual({ writer: null });
    expect(s.monitor.getView().notice).toBeNull();
  });

  it('checks nothing until the shell has synced the open path', async () => {
    const s = await setup(withBook());
    s.monitor.update({ product: 'Ledgerloft', path: BOOK, dirty: false });
    await s.clock.advance(10_000);
    expect(s.host.calls.filter((c) => c.command === 'file_stat' && c.args?.path === BOOK)).toEqual([]);
  });
});
