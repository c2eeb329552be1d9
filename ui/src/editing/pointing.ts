// Cross-window reference pointing on the broadcast channel shared by the
// application's windows: "start"/"end" announce a window that is writing a
// formula, "pick" sends it a clicked cell of another window's workbook.

export const POINT_CHANNEL = 'tallyvane-formula-point';

export type PointMessage =
  | { type: 'start'; id: string; file: string; path?: string }
  | { type: 'end'; id: string }
  | { type: 'pick'; to: string; file: string; path?: string; sheet: string; cell: string };

export function newPointingId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `point-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

interface ChannelLike {
  postMessage(m: unknown): void;
  close(): void;
  onmessage: ((e: MessageEvent) => void) | null;
}

export interface PointingHandlers {
  onRemote(m: PointMessage | null): void;
  onPick(ref: string): void;
  externalRef(file: string, path: string | undefined, sheet: string, cell: string): string | null;
}

export class PointingChannel {
  readonly id = newPointingId();
  private channel: ChannelLike | null = null;
  private remote: Extract<PointMessage, { type: 'start' }> | null = null;
  private announced: { file: string; path: string | null } | null = null;

  constructor(
    private readonly handlers: PointingHandlers,
    make: (name: string) => ChannelLike = (name) => new BroadcastChannel(name) as unknown as ChannelLike,
  ) {
    try {
      this.channel = make(POINT_CHANNEL);
      this.channel.onmessage = (e) => this.receive(e.data);
    } catch {
      this.channel = null; // cross-window pointing is then unavailable
    }
  }

  receive(data: unknown): void {
    if (!data || typeof data !== 'object') return;
    const m = data as Record<string, unknown>;
    if (m.type === 'start' && typeof m.id === 'string' && m.id !== this.id && typeof m.file === 'string') {
      this.remote = {
        type: 'start',
        id: m.id,
        file: m.file,
        path: typeof m.path === 'string' ? m.path : undefined,
      };
      this.handlers.onRemote(this.remote);
    } else if (m.type === 'end' && this.remote && m.id === this.remote.id) {
      this.remote = null;
      this.handlers.onRemote(null);
    } else if (
      m.type === 'pick' &&
      m.to === this.id &&
      typeof m.file === 'string' &&
      typeof m.sheet === 'string' &&
      typeof m.cell === 'string'
    ) {
      const ref = this.handlers.externalRef(
        m.file,
        typeof m.path === 'string' ? m.path : undefined,
        m.sheet,
        m.cell,
      );
      if (ref) this.handlers.onPick(ref);
    }
  }

  // Announces or ends this window's pointing; a changed document is re-announced.
  setPointing(on: boolean, file: string, path: string | null): void {
    if (!this.channel) return;
    const same = this.announced && this.announced.file === file && this.announced.path === path;
    if (this.announced && (!on || !same)) {
      this.channel.postMessage({ type: 'end', id: this.id });
      this.announced = null;
    }
    if (on && !this.announced) {
      const m: Record<string, unknown> = { type: 'start', id: this.id, file };
      if (path) m.path = path;
      this.channel.postMessage(m);
      this.announced = { file, path };
    }
  }

  // A click in this window while another one points: one pick per click.
  pick(file: string, path: string | null, sheet: string, cell: string): boolean {
    if (!this.channel || !this.remote) return false;
    const m: Record<string, unknown> = { type: 'pick', to: this.remote.id, file, sheet, cell };
    if (path) m.path = path;
    this.channel.postMessage(m);
    return true;
  }

  close(): void {
    if (this.announced) this.channel?.postMessage({ type: 'end', id: this.id });
    this.channel?.close();
    this.channel = null;
  }
}
