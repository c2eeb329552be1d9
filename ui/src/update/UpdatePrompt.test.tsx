import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Host } from '../host/bridge';
import { UpdatePrompt } from './UpdatePrompt';

afterEach(cleanup);

type Listener = (payload: unknown) => void;

// A host whose update commands the test answers by hand.
function fakeHost(check: () => Promise<unknown>) {
  const listeners = new Map<string, Set<Listener>>();
  let finishInstall: { resolve: (v: unknown) => void; reject: (e: unknown) => void } | null = null;
  let installArgs: Record<string, unknown> | undefined;
  const restart = vi.fn(async () => null);
  const host = {
    invoke: vi.fn((command: string, args?: Record<string, unknown>) => {
      if (command === 'update_check') return check();
      if (command === 'update_download_and_install') {
        installArgs = args;
        return new Promise((resolve, reject) => {
          finishInstall = { resolve, reject };
        });
      }
      return Promise.reject(`command ${command} not found`);
    }),
    listen: (event: string, handler: Listener) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    process: { restart },
  } as unknown as Host;
  return {
    host,
    restart,
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)),
    progress: (event: string, channel = installArgs?.channel) =>
      listeners.get('update-progress')?.forEach((h) => h({ channel, event })),
    finish: (ok: boolean, value?: unknown) => (ok ? finishInstall!.resolve(null) : finishInstall!.reject(value)),
    listening: () => listeners.get('update-progress')?.size ?? 0,
  };
}

const offer = { version: '0.5.7', currentVersion: '0.5.6', body: 'Faster charts.', rid: 4 };
const flush = () => act(async () => {});
const text = (id: string) => screen.queryByTestId(id)?.textContent ?? null;

async function showOffer(o: unknown = offer, beforeRelaunch = vi.fn(async () => true)) {
  const fake = fakeHost(async () => o);
  render(<UpdatePrompt host={fake.host} beforeRelaunch={beforeRelaunch} />);
  await flush();
  return { ...fake, beforeRelaunch };
}

describe('UpdatePrompt', () => {
  it('offers a newer release with its notes', async () => {
    await showOffer();
    expect(screen.getByRole('heading').textContent).toBe('Update available');
    expect(screen.getByRole('dialog').getAttribute('aria-labelledby')).toBe('update-title');
    expect(screen.getByText('Ledgerloft 0.5.7 is ready to install.')).toBeTruthy();
    expect(text('update-notes')).toBe('Faster charts.');
    expect(screen.getByTestId('update-notes').className).toBe('about-copy');
    expect(text('update-install')).toBe('Install update');
    expect(text('update-later')).toBe('Later');
    expect(screen.queryByTestId('update-progress')).toBeNull();
    expect(screen.queryByTestId('update-error')).toBeNull();
  });

  it('shows no notes paragraph for an offer without notes', async () => {
    await showOffer({ version: '0.5.7', currentVersion: '0.5.6', rid: 1 });
    expect(screen.getByTestId('update-dialog')).toBeTruthy();
    expect(screen.queryByTestId('update-notes')).toBeNull();
  });

  it.each([
    ['no newer release', async () => null],
    ['a failed check', async () => Promise.reject('Could not reach https://example.com')],
  ])('shows nothing for %s', async (_what, check) => {
    const fake = fakeHost(check);
    render(<UpdatePrompt host={fake.host} beforeRelaunch={vi.fn()} />);
    await flush();
    expect(screen.queryByTestId('update-dialog')).toBeNull();
  });

  it('"Later" hides the dialog for the rest of the window', async () => {
    const fake = await showOffer();
    fireEvent.click(screen.getByText('Later'));
    expect(screen.queryByTestId('update-dialog')).toBeNull();
    await flush();
    expect(fake.host.invoke).toHaveBeenCalledTimes(1);
  });

  it('Escape is "Later" while nothing is being installed', async () => {
    await showOffer();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('update-dialog')).toBeNull();
  });

  it('installs with progress texts, asks leave, then restarts', async () => {
    const fake = await showOffer();
    fireEvent.click(screen.getByText('Install update'));
    await flush();
    expect(fake.host.invoke).toHaveBeenCalledWith('update_download_and_install', {
      rid: 4,
      channel: expect.stringMatching(/^update-/),
    });
    const button = screen.getByTestId('update-install') as HTMLButtonElement;
    expect(button.textContent).toBe('Installing…');
    expect(button.disabled).toBe(true);
    expect(screen.queryByTestId('update-later')).toBeNull();

    act(() => fake.progress('Started'));
    expect(text('update-progress')).toBe('Downloading…');
    act(() => fake.progress('Finished', 'another-window'));
    expect(text('update-progress')).toBe('Downloading…');
    act(() => fake.progress('Progress'));
    expect(text('update-progress')).toBe('Downloading…');
    act(() => fake.progress('Finished'));
    expect(text('update-progress')).toBe('Installing…');

    let allow: (ok: boolean) => void = () => {};
    fake.beforeRelaunch.mockImplementation(() => new Promise<boolean>((r) => (allow = r)));
    await act(async () => fake.finish(true));
    expect(text('update-progress')).toBe('Restarting…');
    expect(fake.beforeRelaunch).toHaveBeenCalledTimes(1);
    expect(fake.restart).not.toHaveBeenCalled();
    await act(async () => allow(true));
    expect(fake.restart).toHaveBeenCalledTimes(1);
    expect(fake.listening()).toBe(0);
  });

  it('stays usable when leave to relaunch is refused', async () => {
    const fake = await showOffer(offer, vi.fn(async () => false));
    fireEvent.click(screen.getByText('Install update'));
    await act(async () => fake.finish(true));
    expect(fake.restart).not.toHaveBeenCalled();
    expect(screen.queryByTestId('update-progress')).toBeNull();
    expect(screen.queryByTestId('update-error')).toBeNull();
    const button = screen.getByTestId('update-install') as HTMLButtonElement;
    expect(button.textContent).toBe('Install update');
    expect(button.disabled).toBe(false);
    expect(text('update-later')).toBe('Later');
  });

  it.each([
    ['the host text of a bad signature', 'The signature verification failed', 'The signature verification failed'],
    ['an object with only a reason', { reason: 'No space left on the disk' }, 'No space left on the disk'],
    ['nothing usable', {}, 'The update could not be installed.'],
  ])('shows the failure for %s and allows another attempt', async (_what, failure, shown) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = await showOffer();
    fireEvent.click(screen.getByText('Install update'));
    await flush();
    act(() => fake.progress('Started'));
    await act(async () => fake.finish(false, failure));
    expect(text('update-error')).toBe(shown);
    expect(screen.getByTestId('update-error').className).toBe('update-error');
    expect(screen.queryByTestId('update-progress')).toBeNull();
    expect(fake.beforeRelaunch).not.toHaveBeenCalled();
    expect(error.mock.calls[0][0]).toMatch(/^Update install failed:/);
    expect((screen.getByTestId('update-install') as HTMLButtonElement).disabled).toBe(false);

    // Another attempt clears the error line at once.
    fireEvent.click(screen.getByText('Install update'));
    await flush();
    expect(screen.queryByTestId('update-error')).toBeNull();
    error.mockRestore();
  });

  it('reports a failed restart like any other failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = await showOffer();
    fake.restart.mockImplementation(async () => Promise.reject({ message: 'spawn failed' }));
    fireEvent.click(screen.getByText('Install update'));
    await act(async () => fake.finish(true));
    expect(text('update-error')).toBe('spawn failed');
    error.mockRestore();
  });
});
