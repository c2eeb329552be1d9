// The update offer: one check when the window starts, a small dialog when a
// newer release exists, and the install that ends in a relaunch. Nothing is
// downloaded before the user chooses "Install update"; Escape is "Later".
import { useCallback, useEffect, useRef, useState } from 'react';
import { DialogFrame } from '../dialogs/DialogFrame';
import type { Host } from '../host/bridge';
import { parseOffer, progressTextFor, updateErrorText } from './updateFlow';
import type { ProgressText, UpdateOffer } from './updateFlow';
import './update.css';

export const PRODUCT_NAME = 'Ledgerloft';

export interface UpdatePromptProps {
  host: Host;
  // The shell's leave to relaunch: the unsaved-changes question, then
  // permit_exit. False keeps the application running.
  beforeRelaunch: () => Promise<boolean>;
}

interface ProgressMessage {
  channel?: unknown;
  event?: unknown;
}

let channels = 0;

export function UpdatePrompt({ host, beforeRelaunch }: UpdatePromptProps) {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [working, setWorking] = useState(false);
  const [progress, setProgress] = useState<ProgressText | null>(null);
  const [error, setError] = useState<string | null>(null);
  const channel = useRef(`update-${Date.now()}-${++channels}`);
  const leave = useRef(beforeRelaunch);
  leave.current = beforeRelaunch;

  // One check per window; a failure shows nothing.
  useEffect(() => {
    let open = true;
    host.invoke('update_check').then(
      (raw) => {
        const found = parseOffer(raw);
        if (open && found) setOffer(found);
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, [host]);

  const install = useCallback(async () => {
    if (!offer || working) return;
    setWorking(true);
    setError(null);
    const off = host.listen('update-progress', (payload) => {
      const message = (payload ?? {}) as ProgressMessage;
      if (message.channel !== channel.current) return;
      const text = progressTextFor(message.event);
      if (text) setProgress(text);
    });
    try {
      await host.invoke('update_download_and_install', { rid: offer.rid, channel: channel.current });
      off();
      setProgress('Restarting…');
      if (!(await leave.current())) {
        // Installed already: it starts next time.
        setWorking(false);
        setProgress(null);
        return;
      }
      if (!host.process) throw new Error('This window cannot restart the application.');
      await host.process.restart();
    } catch (e) {
      off();
      setWorking(false);
      setProgress(null);
      console.error('Update install failed:', e);
      setError(updateErrorText(e));
    }
  }, [host, offer, working]);

  if (!offer) return null;
  return (
    <DialogFrame
      titleId="update-title"
      className="update-dialog"
      testId="update-dialog"
      closeOnBackdrop={false}
      onCancel={working ? undefined : () => setOffer(null)}
    >
      <h2 className="update-title" id="update-title">
        Update available
      </h2>
      <p className="update-copy">{`${PRODUCT_NAME} ${offer.version} is ready to install.`}</p>
      {offer.body && (
        <p className="about-copy" data-testid="update-notes">
          {offer.body}
        </p>
      )}
      {progress && (
        <p className="update-progress" data-testid="update-progress" role="status">
          {progress}
        </p>
      )}
      {error && (
        <p className="update-error" data-testid="update-error" role="alert">
          {error}
        </p>
      )}
      <div className="update-actions">
        <button
          type="button"
          className="primary-btn"
          data-testid="update-install"
          disabled={working}
          onClick={() => void install()}
        >
          {working ? 'Installing…' : 'Install update'}
        </button>
        {!working && (
          <button type="button" className="text-btn" data-testid="update-later" onClick={() => setOffer(null)}>
            Later
          </button>
        )}
      </div>
    </DialogFrame>
  );
}
