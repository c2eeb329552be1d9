// The Kivo Works account panel: sign in, the sync passphrase, sync status and
// sign-out. A thin view over AccountClient; every action's failure becomes
// the panel's note.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { AccountClient, AccountState } from './AccountClient';
import { MIN_PASSPHRASE } from './AccountClient';
import { DialogFrame } from '../dialogs/DialogFrame';
import './account.css';

export const PANEL_TEXT = {
  name: 'Ledgerloft',
  syncs: 'your theme, color palette and view preferences',
  local: 'Your spreadsheets never leave this computer.',
};

type PanelClient = Pick<
  AccountClient,
  'getState' | 'subscribe' | 'signIn' | 'cancel' | 'signOut' | 'syncNow' | 'setupPassphrase' | 'unlock'
>;

export interface AccountPanelProps {
  client: PanelClient;
  origin: string;
  openUrl: (url: string) => unknown;
  onClose: () => void;
}

const OFFLINE_NOTE = "You're offline. Settings will sync when you're back online.";

function failureNote(e: unknown): string | null {
  const text = e instanceof Error ? e.message : typeof e === 'string' ? e : 'Something went wrong.';
  if (text === 'cancelled') return null;
  if (text === 'Offline') return OFFLINE_NOTE;
  return text;
}

export function lastSyncedLine(state: AccountState): string {
  if (state.offline) return "Offline. Changes will sync when you're back online.";
  if (state.lastSync) {
    const when = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(
      new Date(state.lastSync),
    );
    return 'Last synced ' + when + '.';
  }
  return 'Not synced yet.';
}

function useAccountState(client: PanelClient): AccountState {
  return useSyncExternalStore(
    (notify) => client.subscribe(() => notify()),
    () => client.getState(),
  );
}

export function AccountPanel({ client, origin, openUrl, onClose }: AccountPanelProps) {
  const state = useAccountState(client);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const { name, syncs, local } = PANEL_TEXT;

  // A change of the account's own state outdates the note of an earlier action.
  useEffect(() => {
    setNote(null);
  }, [state.status, state.vault, state.message]);

  // Runs one action with the buttons disabled; `done` is the note on success.
  const run = async (action: () => Promise<unknown>, done: string | null = null) => {
    setBusy(true);
    setNote(null);
    try {
      await action();
      setNote(done);
      return true;
    } catch (e) {
      setNote(failureNote(e));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const signIn = async () => {
    setNote(null);
    try {
      await client.signIn();
    } catch (e) {
      setNote(failureNote(e));
    }
  };

  const manage = () => void Promise.resolve(openUrl(origin)).catch(() => {});
  const signedIn = state.status === 'signed-in';

  let body;
  if (state.status === 'signing-in') {
    body = (
      <>
        <p className="kivo-account-meta" data-testid="kivo-account-meta">
          Finish signing in with your passkey in the browser window that just opened, then come back here.
        </p>
        <ButtonRow secondary={[{ label: 'Cancel', onClick: () => client.cancel() }]} />
      </>
    );
  } else if (!signedIn) {
    body = (
      <>
        <p className="kivo-account-meta" data-testid="kivo-account-meta">
          {'Optional and free. ' +
            name +
            ' works fully without an account. Signing in keeps ' +
            syncs +
            ' in step with your other computers. ' +
            local}
        </p>
        <p className="kivo-account-line">
          You sign in with a passkey (Touch ID, Windows Hello, or your phone). There is no password.
        </p>
        <ButtonRow
          primary={{ label: 'Sign in with a passkey…', onClick: signIn, disabled: busy }}
          secondary={[{ label: 'Not now', onClick: onClose, disabled: busy }]}
        />
      </>
    );
  } else if (state.vault === 'setup' || state.vault === 'locked') {
    body = (
      <PassphraseForm
        client={client}
        mode={state.vault}
        busy={busy}
        run={run}
        onNote={setNote}
        onManage={manage}
        onSignOut={() => run(() => client.signOut())}
      />
    );
  } else {
    body = (
      <>
        <p className="kivo-account-meta" data-testid="kivo-account-meta">
          {name + ' keeps ' + syncs + ' in step with your other computers, end-to-end encrypted. ' + local}
        </p>
        <p className="kivo-account-line" data-testid="kivo-account-sync-line">
          {lastSyncedLine(state)}
        </p>
        <ButtonRow
          primary={{
            label: 'Sync now',
            onClick: () => void run(() => client.syncNow(), 'Settings are up to date.'),
            disabled: busy,
          }}
          secondary={[
            { label: 'Manage account…', onClick: manage, disabled: busy },
            { label: 'Sign out', onClick: () => void run(() => client.signOut()), disabled: busy },
          ]}
        />
      </>
    );
  }

  const shownNote = note ?? state.message ?? '';
  return (
    <DialogFrame
      titleId="kivo-account-title"
      className="kivo-account-panel"
      testId="kivo-account"
      onCancel={onClose}
    >
      <button
        type="button"
        className="kivo-account-close"
        data-testid="kivo-account-close"
        aria-label="Close"
        onClick={onClose}
      >
        ×
      </button>
      <div className="kivo-account-eyebrow" data-testid="kivo-account-eyebrow">
        Kivo Works
      </div>
      <h2 id="kivo-account-title">
        {signedIn ? 'Signed in as ' + (state.displayName ?? '') : 'Sign in to Kivo Works'}
      </h2>
      {body}
      <p className="kivo-account-note" data-testid="kivo-account-note" role="status">
        {shownNote}
      </p>
    </DialogFrame>
  );
}

interface RowButton {
  label: string;
  onClick?: () => void;
  disabled?: boolean;
  submit?: boolean;
}

// The panel's action buttons: at most one primary, then the secondary ones.
function ButtonRow({ primary, secondary }: { primary?: RowButton; secondary: RowButton[] }) {
  return (
    <div className="kivo-account-row" data-testid="kivo-account-row">
      {primary && (
        <button
          type={primary.submit ? 'submit' : 'button'}
          className="kivo-account-primary"
          data-testid="kivo-account-primary"
          disabled={primary.disabled}
          onClick={primary.onClick}
        >
          {primary.label}
        </button>
      )}
      {secondary.map((b, i) => (
        <button
          key={b.label}
          type="button"
          className="kivo-account-secondary"
          data-testid={i === secondary.length - 1 ? 'kivo-account-secondary' : undefined}
          disabled={b.disabled}
          onClick={b.onClick}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}

function PassphraseForm({
  client,
  mode,
  busy,
  run,
  onNote,
  onManage,
  onSignOut,
}: {
  client: PanelClient;
  mode: 'setup' | 'locked';
  busy: boolean;
  run: (action: () => Promise<unknown>, done?: string | null) => Promise<boolean>;
  onNote: (note: string | null) => void;
  onManage: () => void;
  onSignOut: () => void;
}) {
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const setup = mode === 'setup';

  useEffect(() => {
    input.current?.focus();
  }, [mode]);

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (setup && first !== second) {
      onNote("The two passphrases don't match.");
      return;
    }
    const ok = await run(
      () => (setup ? client.setupPassphrase(first) : client.unlock(first)),
      'Encrypted sync is on.',
    );
    if (ok) {
      setFirst('');
      setSecond('');
    }
  };

  const disabled = busy || (setup ? first.length < MIN_PASSPHRASE : first.length === 0);
  return (
    <form className="kivo-account-form" onSubmit={submit}>
      <p className="kivo-account-meta" data-testid="kivo-account-meta">
        {setup
          ? 'Choose a sync passphrase. ' +
            PANEL_TEXT.name +
            " encrypts your settings on this computer before they are sent, so only your computers can read them. You'll type it once on each computer. We can't see it or recover it."
          : "Enter your sync passphrase to turn on encrypted sync on this computer. It's the one you chose on your first computer."}
      </p>
      <input
        ref={input}
        type="password"
        className="kivo-account-input"
        data-testid="kivo-account-input"
        placeholder="Sync passphrase"
        aria-label="Sync passphrase"
        autoComplete={setup ? 'new-password' : 'current-password'}
        value={first}
        onChange={(e) => setFirst(e.target.value)}
      />
      {setup && (
        <input
          type="password"
          className="kivo-account-input"
          data-testid="kivo-account-input-again"
          placeholder="Type it again"
          aria-label="Type the sync passphrase again"
          autoComplete="new-password"
          value={second}
          onChange={(e) => setSecond(e.target.value)}
        />
      )}
      <p className="kivo-account-line">
        {setup
          ? 'At least 8 characters. A few unrelated words works well.'
          : 'Forgot it? Reset encrypted sync on your account page, then choose a new one.'}
      </p>
      <ButtonRow
        primary={{
          label: busy ? 'Working…' : setup ? 'Turn on encrypted sync' : 'Unlock sync',
          submit: true,
          disabled,
        }}
        secondary={[
          { label: 'Manage account…', onClick: onManage, disabled: busy },
          { label: 'Sign out', onClick: onSignOut, disabled: busy },
        ]}
      />
    </form>
  );
}
