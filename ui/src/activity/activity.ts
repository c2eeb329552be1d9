// The shared folder's activity file, written by the bots and only read here,
// and what the indicator shows of it.

export type EventKind = 'connect' | 'write' | 'create' | 'blocked';
const EVENT_KINDS: readonly string[] = ['connect', 'write', 'create', 'blocked'];

export interface Bot {
  id: string;
  name: string;
  lastSeen: string;
  owner?: string;
}

export interface BotEvent {
  ts: string;
  bot: string;
  kind: EventKind;
  file?: string;
  summary?: string;
  tool?: string;
}

export interface Activity {
  updated: string;
  bots: Bot[];
  events: BotEvent[];
}

export const CONNECTED_MS = 900_000;
export const WRITER_LOOKBACK_MS = 60_000;
export const MAX_BOTS_SHOWN = 6;
export const MAX_EVENTS_SHOWN = 8;

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): v is string => typeof v === 'string';

function optionalText<K extends string>(source: Json, key: K): { [P in K]?: string } {
  return text(source[key]) ? ({ [key]: source[key] } as { [P in K]?: string }) : {};
}

function acceptBot(v: unknown): Bot | null {
  if (!isObject(v) || !text(v.id) || !text(v.name) || !text(v.lastSeen)) return null;
  return { id: v.id, name: v.name, lastSeen: v.lastSeen, ...optionalText(v, 'owner') };
}

function acceptEvent(v: unknown): BotEvent | null {
  if (!isObject(v) || !text(v.ts) || !text(v.bot) || !text(v.kind) || !EVENT_KINDS.includes(v.kind))
    return null;
  return {
    ts: v.ts,
    bot: v.bot,
    kind: v.kind as EventKind,
    ...optionalText(v, 'file'),
    ...optionalText(v, 'summary'),
    ...optionalText(v, 'tool'),
  };
}

// Null for anything but a version-1 object with `bots` and `events` arrays;
// entries without their required members are left out.
export function parseActivity(source: string): Activity | null {
  let v: unknown;
  try {
    v = JSON.parse(source);
  } catch {
    return null;
  }
  if (!isObject(v) || v.v !== 1 || !Array.isArray(v.bots) || !Array.isArray(v.events)) return null;
  const updated = v.updated === undefined ? '' : text(v.updated) ? v.updated : JSON.stringify(v.updated);
  return {
    updated,
    bots: v.bots.map(acceptBot).filter((b): b is Bot => b !== null),
    events: v.events.map(acceptEvent).filter((e): e is BotEvent => e !== null),
  };
}

// Milliseconds since 1970 of a date-time text; 0 when it does not parse.
export function timeOf(dateTime: string): number {
  const t = Date.parse(dateTime);
  return Number.isFinite(t) ? t : 0;
}

export interface BotView extends Bot {
  seenAt: number;
  connected: boolean;
}

export interface ActivitySummary {
  bots: BotView[];
  recent: BotEvent[];
  unseen: number;
  connected: number;
}

export const NO_ACTIVITY: ActivitySummary = { bots: [], recent: [], unseen: 0, connected: 0 };

export function summarize(activity: Activity | null, now: number, seenAt: number): ActivitySummary {
  if (!activity) return NO_ACTIVITY;
  const bots = activity.bots
    .map((b) => {
      const t = timeOf(b.lastSeen);
      return { ...b, seenAt: t, connected: now - t < CONNECTED_MS };
    })
    .sort((a, b) => b.seenAt - a.seenAt);
  const valid = activity.events.filter((e) => timeOf(e.ts) !== 0);
  return {
    bots,
    recent: valid.slice(-MAX_EVENTS_SHOWN).reverse(),
    unseen: valid.filter((e) => e.kind !== 'connect' && timeOf(e.ts) > seenAt).length,
    connected: bots.filter((b) => b.connected).length,
  };
}

// Rounds halves upward, as the times shown do.
const round = (x: number) => Math.floor(x + 0.5);

export function relativeTime(t: number, now: number): string {
  const s = round(Math.max(0, (now - t) / 1000));
  if (s < 45) return 'just now';
  const m = round(s / 60);
  if (m < 60) return `${m} min ago`;
  const h = round(m / 60);
  if (h < 24) return `${h} hr ago`;
  return `${round(h / 24)} d ago`;
}

// The bot that last wrote or created `relPath` at or after `since`, by the
// activity file's own account.
export function findWriter(activity: Activity | null, relPath: string | null, since: number): string | null {
  if (!activity || relPath === null) return null;
  const wanted = relPath.toLowerCase();
  for (let i = activity.events.length - 1; i >= 0; i--) {
    const e = activity.events[i];
    if (e.kind !== 'write' && e.kind !== 'create') continue;
    if (e.file === undefined || e.file.toLowerCase() !== wanted) continue;
    if (timeOf(e.ts) >= since) return e.bot;
  }
  return null;
}

// What one event says happened, for the popover's list.
export function eventWhat(e: BotEvent): string {
  if (e.kind === 'connect') return 'connected';
  return e.summary ?? e.tool ?? e.kind;
}
