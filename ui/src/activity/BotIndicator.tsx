// The title bar's bot indicator and its popover: which bots work in the
// shared folder, what they did lately, and the switch that asks them to
// leave the open workbook alone.
import { useEffect, useRef } from 'react';
import { MAX_BOTS_SHOWN, eventWhat, relativeTime } from './activity';
import type { BotEvent, BotView } from './activity';
import type { BotMonitor, MonitorView } from './monitor';
import { lastSegment } from './paths';
import './activity.css';

export function indicatorLabel(connected: number, unseen: number): string {
  if (connected > 0) return `${connected} bot${connected === 1 ? '' : 's'} connected`;
  return unseen > 0 ? 'New bot activity' : 'Bot activity';
}

export const badgeText = (unseen: number) => (unseen > 9 ? '9+' : String(unseen));

function RobotIcon() {
  return (
    <svg className="bot-icon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
      <path
        fill="currentColor"
        d="M7.25 1.5a.75.75 0 0 1 1.5 0V3h2.5A2.75 2.75 0 0 1 14 5.75v5.5A2.75 2.75 0 0 1 11.25 14h-6.5A2.75 2.75 0 0 1 2 11.25v-5.5A2.75 2.75 0 0 1 4.75 3h2.5V1.5Zm-2.5 3c-.69 0-1.25.56-1.25 1.25v5.5c0 .69.56 1.25 1.25 1.25h6.5c.69 0 1.25-.56 1.25-1.25v-5.5c0-.69-.56-1.25-1.25-1.25h-6.5ZM6 6.75a1 1 0 1 1 0 2 1 1 0 0 1 0-2Zm4 0a1 1 0 1 1 0 2 1 1 0 0 1 0-2ZM6 10.25h4v1H6v-1Z"
      />
    </svg>
  );
}

function BotRow({ bot, now }: { bot: BotView; now: number }) {
  return (
    <li>
      <span className={bot.connected ? 'bot-state is-live' : 'bot-state'} />
      <span className="bot-name">{bot.name}</span>
      {bot.owner !== undefined && <span className="bot-sub">{bot.owner}</span>}
      <span className="bot-time">{bot.connected ? 'connected' : relativeTime(bot.seenAt, now)}</span>
    </li>
  );
}

function EventRow({ event, now }: { event: BotEvent; now: number }) {
  return (
    <li className={event.kind === 'blocked' ? 'is-blocked' : undefined}>
      <span className="bot-name">{event.bot}</span>
      <span className="bot-what">
        {eventWhat(event)}
        {event.file !== undefined && (
          <>
            {' · '}
            <span className="bot-file">{lastSegment(event.file)}</span>
          </>
        )}
      </span>
      <span className="bot-time">{relativeTime(Date.parse(event.ts), now)}</span>
    </li>
  );
}

export function BotIndicator({ monitor, view }: { monitor: BotMonitor; view: MonitorView }) {
  const root = useRef<HTMLDivElement>(null);
  const { popoverOpen } = view;

  useEffect(() => {
    if (!popoverOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') monitor.closePopover();
    };
    const onPress = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) monitor.closePopover();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress, true);
    };
  }, [popoverOpen, monitor]);

  if (view.watchedRoot === null) return null;
  const { bots, recent, unseen, connected } = view.summary;
  const label = indicatorLabel(connected, unseen);
  const buttonClass = 'bot-btn' + (connected > 0 ? ' is-live' : '') + (unseen > 0 ? ' has-new' : '');

  return (
    <div className="bot-menu" data-testid="bot-menu" ref={root}>
      <button
        type="button"
        className={buttonClass}
        data-testid="bot-button"
        aria-label={label}
        title={label}
        aria-expanded={popoverOpen}
        onClick={() => monitor.togglePopover()}
      >
        <RobotIcon />
        {unseen > 0 && (
          <span className="bot-badge" data-testid="bot-badge">
            {badgeText(unseen)}
          </span>
        )}
        {connected > 0 && unseen === 0 && <span className="bot-dot" />}
      </button>
      {popoverOpen && (
        <div className="bot-pop" role="dialog" aria-label="Bot activity" data-testid="bot-pop">
          <div className="bot-pop-head">Bots</div>
          {bots.length === 0 ? (
            <p className="bot-empty">No bots have connected yet.</p>
          ) : (
            <ul className="bot-list">
              {bots.slice(0, MAX_BOTS_SHOWN).map((b, i) => (
                <BotRow key={`${b.id}-${i}`} bot={b} now={view.now} />
              ))}
            </ul>
          )}
          <div className="bot-pop-head">Recent activity</div>
          {recent.length === 0 ? (
            <p className="bot-empty">Nothing yet.</p>
          ) : (
            <ul className="bot-list bot-events">
              {recent.map((e, i) => (
                <EventRow key={`${e.ts}-${i}`} event={e} now={view.now} />
              ))}
            </ul>
          )}
          <label className={view.holdAvailable ? 'bot-hold' : 'bot-hold is-off'}>
            <input
              type="checkbox"
              data-testid="bot-hold"
              checked={view.hold}
              disabled={!view.holdAvailable}
              onChange={(e) => monitor.setHold(e.target.checked)}
            />
            <span>
              Pause bot edits while this file is open
              <small>
                {view.holdAvailable
                  ? 'Bots get a clear message instead of changing it.'
                  : 'Available for files in your Kivo Apps folder.'}
              </small>
            </span>
          </label>
        </div>
      )}
    </div>
  );
}
