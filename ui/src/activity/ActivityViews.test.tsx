import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BotBanner } from './BotBanner';
import { BotIndicator, indicatorLabel } from './BotIndicator';
import { FakeClock, MemoryHost, MemoryPrefs, settle } from './testing';
import { useBotMonitor } from './useBotMonitor';

afterEach(cleanup);

const ROOT = '/srv/Kivo Apps';
const BOOK = `${ROOT}/Team/book.xlsx`;
const ACTIVITY = `${ROOT}/.kivo-apps-activity.json`;
const MARKER = `${ROOT}/.kivo-apps-open/c80a36cafcb269c3c453104b1348f824f4ad1677.json`;

function Harness(props: {
  host: MemoryHost;
  clock: FakeClock;
  prefs: MemoryPrefs;
  path: string | null;
  dirty: boolean;
  reload: (o: { onlyIfClean: boolean }) => Promise<void>;
  onMonitor?: (m: ReturnType<typeof useBotMonitor>['monitor']) => void;
}) {
  const { monitor, view } = useBotMonitor({ product: 'Ledgerloft', ...props });
  props.onMonitor?.(monitor);
  return (
    <div>
      <header>
        <BotIndicator monitor={monitor} view={view} />
        <span data-testid="outside">title</span>
      </header>
      <BotBanner monitor={monitor} view={view} />
    </div>
  );
}

async function mount(
  options: { events?: object[]; bots?: object[]; path?: string | null; dirty?: boolean } = {},
) {
  const clock = new FakeClock();
  const host = new MemoryHost(clock);
  const prefs = new MemoryPrefs();
  prefs.set('kivo.bots.seenAt', String(clock.now() - 3_600_000));
  const iso = (ago: number) => new Date(clock.now() - ago).toISOString();
  host.put(BOOK, 'v1');
  host.put(
    ACTIVITY,
    JSON.stringify({
      v: 1,
      bots: options.bots ?? [
        { id: 'b1', name: 'Sorter', owner: 'Ana', lastSeen: iso(60_000) },
        { id: 'b2', name: 'Filer', lastSeen: iso(20 * 60_000) },
      ],
      events: options.events ?? [
        { ts: iso(600_000), bot: 'Filer', kind: 'connect' },
        { ts: iso(120_000), bot: 'Sorter', kind: 'write', file: 'Team/book.xlsx', summary: 'Sorted rows' },
        { ts: iso(30_000), bot: 'Filer', kind: 'blocked', file: 'Team/q2.xlsx', tool: 'rename' },
      ],
    }),
  );
  const reload = vi.fn(async (_o: { onlyIfClean: boolean }) => {});
  let monitor: ReturnType<typeof useBotMonitor>['monitor'] | null = null;
  const props = {
    host,
    clock,
    prefs,
    path: options.path === undefined ? BOOK : options.path,
    dirty: options.dirty ?? false,
    reload,
  };
  const view = render(<Harness {...props} onMonitor={(m) => (monitor = m)} />);
  await act(async () => {
    monitor!.synced(props.path);
    await settle();
  });
  return {
    clock,
    host,
    reload,
    monitor: monitor!,
    rerender: (p: Partial<typeof props>) => view.rerender(<Harness {...props} {...p} />),
  };
}

const button = () => screen.getByTestId('bot-button');

describe('indicatorLabel', () => {
  it.each([
    [1, 0, '1 bot connected'],
    [3, 5, '3 bots connected'],
    [0, 2, 'New bot activity'],
    [0, 0, 'Bot activity'],
  ])('%d connected and %d unseen: %s', (connected, unseen, text) => {
    expect(indicatorLabel(connected, unseen)).toBe(text);
  });
});

describe('the bot indicator', () => {
  it('is absent without a shared folder', async () => {
    await mount({ path: '/home/ana/book.xlsx' });
    expect(screen.queryByTestId('bot-menu')).toBeNull();
  });

  it('shows connected bots and unseen activity, and lists them in the popover', async () => {
    await mount();
    expect(button().getAttribute('aria-label')).toBe('1 bot connected');
    expect(button().className).toBe('bot-btn is-live has-new');
    expect(screen.getByTestId('bot-badge').textContent).toBe('2');
    expect(document.querySelector('.bot-dot')).toBeNull();

    await act(async () => fireEvent.click(button()));
    const pop = screen.getByRole('dialog', { name: 'Bot activity' });
    const bots = [...pop.querySelectorAll('.bot-list:not(.bot-events) li')].map((li) => li.textContent);
    expect(bots).toEqual(['SorterAnaconnected', 'Filer20 min ago']);
    const events = [...pop.querySelectorAll('.bot-events li')];
    expect(events.map((li) => li.textContent)).toEqual([
      'Filerrename · q2.xlsxjust now',
      'SorterSorted rows · book.xlsx2 min ago',
      'Filerconnected10 min ago',
    ]);
    expect(events[0].className).toBe('is-blocked');
    expect(screen.queryByTestId('bot-badge')).toBeNull();
    expect(document.querySelector('.bot-dot')).not.toBeNull();
    expect(button().className).toBe('bot-btn is-live');
  });

  it('caps the badge at 9+ and tells an empty folder apart', async () => {
    const events = Array.from({ length: 10 }, (_, i) => ({
      ts: new Date(Date.UTC(2026, 11, 13, 11, 59, i)).toISOString(),
      bot: 'Sorter',
      kind: 'write',
    }));
    await mount({ bots: [], events });
    expect(screen.getByTestId('bot-badge').textContent).toBe('9+');
    expect(button().getAttribute('aria-label')).toBe('New bot activity');
    await act(async () => fireEvent.click(button()));
    expect(screen.getByText('No bots have connected yet.')).toBeTruthy();
    expect(screen.getByTestId('bot-pop').querySelectorAll('.bot-events li')).toHaveLength(8);
  });

  it('closes the popover on Escape and on a press outside it', async () => {
    await mount({ events: [] });
    await act(async () => fireEvent.click(button()));
    expect(screen.getByText('Nothing yet.')).toBeTruthy();
    await act(async () => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.queryByTestId('bot-pop')).toBeNull();
    await act(async () => fireEvent.click(button()));
    await act(async () => fireEvent.pointerDown(screen.getByTestId('outside')));
    expect(screen.queryByTestId('bot-pop')).toBeNull();
  });

  it('offers the pause switch for a file in the shared folder, and writes it to the marker', async () => {
    const s = await mount();
    await act(async () => fireEvent.click(button()));
    expect(screen.getByText('Bots get a clear message instead of changing it.')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByTestId('bot-hold'));
      await settle();
    });
    expect(s.host.json(MARKER)).toMatchObject({ hold: true, dirty: false });
    expect((screen.getByTestId('bot-hold') as HTMLInputElement).checked).toBe(true);
  });

  it('explains why the pause switch is unavailable outside the shared folder', async () => {
    const s = await mount({ path: null });
    expect(s.monitor.getView().watchedRoot).toBeNull();
    s.host.defaultRoots = [ROOT];
    await act(async () => s.clock.advance(60_000));
    await act(async () => fireEvent.click(button()));
    expect(screen.getByText('Available for files in your Kivo Apps folder.')).toBeTruthy();
    expect((screen.getByTestId('bot-hold') as HTMLInputElement).disabled).toBe(true);
    expect(document.querySelector('.bot-hold')!.className).toBe('bot-hold is-off');
  });
});

describe('the banner', () => {
  async function conflict() {
    const s = await mount();
    await act(async () => s.clock.advance(2_000));
    s.rerender({ dirty: true });
    const iso = new Date(s.clock.now()).toISOString();
    s.host.put(BOOK, 'bot version');
    s.host.put(
      ACTIVITY,
      JSON.stringify({
        v: 1,
        bots: [],
        events: [{ ts: iso, bot: 'Sorter', kind: 'write', file: 'team/BOOK.xlsx' }],
      }),
    );
    await act(async () => s.clock.advance(4_000));
    return s;
  }

  it('names the bot in a conflict and keeps the user’s version on request', async () => {
    const s = await conflict();
    const banner = screen.getByTestId('bot-banner');
    expect(banner.getAttribute('role')).toBe('alert');
    expect(banner.className).toBe('bot-banner is-conflict');
    expect(banner.querySelector('.bot-banner-text')!.textContent).toBe(
      'A bot changed this file (Sorter). You also have unsaved changes.',
    );
    await act(async () => fireEvent.click(screen.getByTestId('bot-keep')));
    expect(screen.queryByTestId('bot-banner')).toBeNull();
    expect(s.reload).not.toHaveBeenCalled();
  });

  it('reloads when the user chooses to', async () => {
    const s = await conflict();
    expect(screen.getByTestId('bot-reload').className).toBe('bot-act is-primary');
    await act(async () => {
      fireEvent.click(screen.getByTestId('bot-reload'));
      await settle();
    });
    expect(s.reload).toHaveBeenCalledTimes(1);
    expect(s.reload).toHaveBeenCalledWith({ onlyIfClean: false });
    expect(screen.queryByTestId('bot-banner')).toBeNull();
  });

  it('shows a notice after a reload, until OK or nine seconds', async () => {
    const s = await mount();
    await act(async () => s.clock.advance(2_000));
    s.host.put(BOOK, 'v2');
    await act(async () => s.clock.advance(4_000));
    expect(s.reload).toHaveBeenCalledTimes(1);
    const notice = screen.getByTestId('bot-notice');
    expect(notice.getAttribute('role')).toBe('status');
    expect(notice.textContent).toBe('book.xlsx changed on disk. Reloaded.OK');
    await act(async () => fireEvent.click(screen.getByText('OK')));
    expect(screen.queryByTestId('bot-notice')).toBeNull();
  });
});
