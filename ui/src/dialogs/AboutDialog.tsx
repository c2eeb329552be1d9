// About Ledgerloft: the icon, the wordmark, the version and the maker.
import { useEffect, useRef } from 'react';
import { DialogFrame } from './DialogFrame';

export const APP_VERSION = '0.5.6';
export const MAKER_URL = 'https://www.kivoworks.com';

export function AboutDialog({ openUrl, onClose }: { openUrl: (url: string) => void; onClose: () => void }) {
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => close.current?.focus(), []);
  return (
    <DialogFrame titleId="about-title" className="about-panel" testId="about-dialog" onCancel={onClose}>
      <img
        className="about-icon"
        src="icons/ledgerloft-48.png"
        srcSet="icons/ledgerloft-128.png 2x"
        width={48}
        height={48}
        alt=""
        data-testid="about-icon"
      />
      <h2 className="about-title" id="about-title">
        <span className="about-wordmark">Ledgerloft</span>
      </h2>
      <p className="about-version" data-testid="about-version">{`Version ${APP_VERSION}`}</p>
      <p className="about-maker">Made by Kivo Works.</p>
      <p className="about-copy">© 2026 Kivo Works. All rights reserved.</p>
      <p className="about-trademark">Ledgerloft is part of the Kivo Apps family.</p>
      <button type="button" className="link-btn about-link" onClick={() => openUrl(MAKER_URL)}>
        www.kivoworks.com
      </button>
      <div className="unsaved-actions">
        <button ref={close} type="button" className="primary-btn" onClick={onClose}>
          Close
        </button>
      </div>
    </DialogFrame>
  );
}
