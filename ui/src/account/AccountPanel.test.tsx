import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { AccountState } from './AccountClient';
import { AccountPanel, lastSyncedLine } from './AccountPanel';

// The panel's view of a client: a state and the actions, recorded.
function fakeClient(initial: AccountState) {
  let state = initial;
  const listeners = new Set<(s: AccountState) => void>();
  const calls: string[] = [];
  const failures: Record<string, unknown> = {};
  const act_ = (name: string, next?: Partial<AccountState>) => async (arg?: string) => {
    calls.push(arg === undefined ? name : name + ':' + arg);
    if (failures[name]) throw failures[name];
    if (next) client.set({ ...state, ...next });
  };
  const client = {
    calls,
    failures,
    set(next: AccountState) {
      state = next;
      listeners.forEach((l) => l(state));
    },
    getState: () => state,
    subscribe(l: (s: AccountState) => void) {
      listeners.add(l);
      l(state);
      return () => void listeners.delete(l);
    },
    signIn: act_('signIn', { status: 'signing-in' }),
    cancel: () => void calls.push('cancel'),
    signOut: act_('signOut', { status: 'signed-out' }),
    syncNow: act_('syncNow'),
    setupPassphrase: act_('setupPassphrase', { vault: 'ready' }),
    unlock: act_('unlock', { vault: 'ready' }),
  };
  return client;
}

function show(state: AccountState) {
  const client = fakeClient(state);
  const opened: string[] = [];
  let closed = 0;
  render(
    <AccountPanel
      client={client as never}
      origin="https://account.test"
      openUrl={(u) => opened.push(u)}
      onClose={() => closed++}
    />,
  );
  return { client, opened, closed: () => closed };
}

const text = (id: string) => screen.getByTestId(id).textContent;
const buttons = () =>
  Array.from(screen.getByTestId('kivo-account-row').querySelectorAll('button')).map((b) => b.textContent);

afterEach(cleanup);

describe('account panel', () => {
  it.each([
    [
      { status: 'signed-out', offline: false },
      'Sign in to Kivo Works',
      'Optional and free. Ledgerloft works fully without an account. Signing in keeps your theme, color palette and view preferences in step with your other computers. Your spreadsheets never leave this computer.',
      ['Sign in with a passkey…', 'Not now'],
    ],
    [
      { status: 'signing-in', offline: false },
      'Sign in to Kivo Works',
      'Finish signing in with your passkey in the browser window that just opened, then come back here.',
      ['Cancel'],
    ],
    [
      { status: 'signed-in', displayName: 'Ada', vault: 'ready', offline: false },
      'Signed in as Ada',
      'Ledgerloft keeps your theme, color palette and view preferences in step with your other computers, end-to-end encrypted. Your spreadsheets never leave this computer.',
      ['Sync now', 'Manage account…', 'Sign out'],
    ],
    [
      { status: 'signed-in', displayName: 'Ada', vault: 'setup', offline: false },
      'Signed in as Ada',
      "Choose a sync passphrase. Ledgerloft encrypts your settings on this computer before they are sent, so only your computers can read them. You'll type it once on each computer. We can't see it or recover it.",
      ['Turn on encrypted sync', 'Manage account…', 'Sign out'],
    ],
    [
      { status: 'signed-in', displayName: 'Ada', vault: 'locked', offline: false },
      'Signed in as Ada',
      "Enter your sync passphrase to turn on encrypted sync on this computer. It's the one you chose on your first computer.",
      ['Unlock sync', 'Manage account…', 'Sign out'],
    ],
  ] as [AccountState, string, string, string[]][])('shows %o', (state, heading, meta, labels) => {
    show(state);
    expect(text('kivo-account-eyebrow')).toBe('Kivo Works');
    expect(screen.getByRole('dialog', { name: heading })).toBeTruthy();
    expect(text('kivo-account-meta')).toBe(meta);
    expect(buttons()).toEqual(labels);
    expect(screen.getByLabelText('Close').textContent).toBe('×');
  });

  it('shows the state message, and closes on Escape, the backdrop and the close button', () => {
    const { closed } = show({ status: 'signed-out', offline: false, message: 'timeout' });
    expect(text('kivo-account-note')).toBe('timeout');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(screen.getByTestId('kivo-account'));
    expect(closed()).toBe(1);
    fireEvent.mouseDown(screen.getByTestId('kivo-account-backdrop'));
    fireEvent.click(screen.getByTestId('kivo-account-close'));
    expect(closed()).toBe(3);
  });

  it('signs in and cancels', async () => {
    const { client } = show({ status: 'signed-out', offline: false });
    await act(async () => fireEvent.click(screen.getByText('Sign in with a passkey…')));
    expect(buttons()).toEqual(['Cancel']);
    fireEvent.click(screen.getByText('Cancel'));
    expect(client.calls).toEqual(['signIn', 'cancel']);
  });

  it('checks the passphrase fields before setting up', async () => {
    const { client } = show({ status: 'signed-in', displayName: 'Ada', vault: 'setup', offline: false });
    const first = screen.getByLabelText('Sync passphrase') as HTMLInputElement;
    const again = screen.getByLabelText('Type the sync passphrase again') as HTMLInputElement;
    expect(document.activeElement).toBe(first);
    expect(first.autocomplete).toBe('new-password');
    const submit = screen.getByText('Turn on encrypted sync') as HTMLButtonElement;
    fireEvent.change(first, { target: { value: '1234567' } });
    expect(submit.disabled).toBe(true);
    fireEvent.change(first, { target: { value: '12345678' } });
    expect(submit.disabled).toBe(false);
    fireEvent.change(again, { target: { value: '12345679' } });
    await act(async () => fireEvent.click(submit));
    expect(text('kivo-account-note')).toBe("The two passphrases don't match.");
    expect(client.calls).toEqual([]);
    fireEvent.change(again, { target: { value: '12345678' } });
    await act(async () => fireEvent.click(submit));
    expect(client.calls).toEqual(['setupPassphrase:12345678']);
    expect(text('kivo-account-note')).toBe('Encrypted sync is on.');
  });

  it.each([
    ["That passphrase doesn't match. Try again.", "That passphrase doesn't match. Try again."],
    ['Offline', "You're offline. Settings will sync when you're back online."],
  ])('shows the failure %j of unlocking as %j and keeps the field', async (failure, note) => {
    const { client } = show({ status: 'signed-in', displayName: 'Ada', vault: 'locked', offline: false });
    client.failures.unlock = new Error(failure);
    const field = screen.getByLabelText('Sync passphrase') as HTMLInputElement;
    expect(field.autocomplete).toBe('current-password');
    const submit = screen.getByText('Unlock sync') as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'x' } });
    await act(async () => fireEvent.click(submit));
    expect(text('kivo-account-note')).toBe(note);
    expect(field.value).toBe('x');
  });

  it('syncs, opens the account page and signs out', async () => {
    const { client, opened } = show({
      status: 'signed-in',
      displayName: 'Ada',
      vault: 'ready',
      offline: false,
    });
    await act(async () => fireEvent.click(screen.getByText('Sync now')));
    expect(text('kivo-account-note')).toBe('Settings are up to date.');
    fireEvent.click(screen.getByText('Manage account…'));
    expect(opened).toEqual(['https://account.test']);
    await act(async () => fireEvent.click(screen.getByText('Sign out')));
    expect(client.calls).toEqual(['syncNow', 'signOut']);
    expect(screen.getByRole('dialog', { name: 'Sign in to Kivo Works' })).toBeTruthy();
  });

  it("replaces an action's note with a newer message of the account", async () => {
    const { client } = show({ status: 'signed-in', displayName: 'Ada', vault: 'ready', offline: false });
    await act(async () => fireEvent.click(screen.getByText('Sync now')));
    expect(text('kivo-account-note')).toBe('Settings are up to date.');
    act(() =>
      client.set({
        status: 'signed-in',
        displayName: 'Ada',
        vault: 'setup',
        offline: false,
        message: 'Encrypted sync was reset. Choose a new sync passphrase.',
      }),
    );
    expect(text('kivo-account-note')).toBe('Encrypted sync was reset. Choose a new sync passphrase.');
  });

  it.each([
    [
      { status: 'signed-in', offline: true, lastSync: 5 },
      "Offline. Changes will sync when you're back online.",
    ],
    [{ status: 'signed-in', offline: false }, 'Not synced yet.'],
  ] as [AccountState, string][])('says when it last synced: %o', (state, line) => {
    expect(lastSyncedLine(state)).toBe(line);
  });

  it('writes the last sync time in the locale', () => {
    const t = Date.UTC(2026, 11, 13, 9, 30);
    const expected = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(
      new Date(t),
    );
    expect(lastSyncedLine({ status: 'signed-in', offline: false, lastSync: t })).toBe(
      'Last synced ' + expected + '.',
    );
    expect(expected).toMatch(/2026/);
  });
});
