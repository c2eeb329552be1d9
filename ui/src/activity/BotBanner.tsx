// The banner below the title bar: a conflict between the user's unsaved
// changes and a new version on disk, or a short notice of what happened.
import type { BotMonitor, MonitorView } from './monitor';
import './activity.css';

export function conflictText(writer: string | null): string {
  const who =
    writer !== null ? `A bot changed this file (${writer}).` : 'This file was changed outside the app.';
  return `${who} You also have unsaved changes.`;
}

export function BotBanner({ monitor, view }: { monitor: BotMonitor; view: MonitorView }) {
  if (view.conflict) {
    return (
      <div className="bot-banner is-conflict" role="alert" data-testid="bot-banner">
        <span className="bot-banner-text">{conflictText(view.conflict.writer)}</span>
        <button
          type="button"
          className="bot-act is-primary"
          data-testid="bot-reload"
          onClick={() => void monitor.reloadConflict()}
        >
          Reload
        </button>
        <button type="button" className="bot-act" data-testid="bot-keep" onClick={() => monitor.keepMine()}>
          Keep mine
        </button>
      </div>
    );
  }
  if (view.notice === null) return null;
  return (
    <div className="bot-banner" role="status" data-testid="bot-notice">
      <span className="bot-banner-text">{view.notice}</span>
      <button type="button" className="bot-act" onClick={() => monitor.dismissNotice()}>
        OK
      </button>
    </div>
  );
}
