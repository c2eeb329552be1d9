// The update offer as the host reports it, and the texts the update dialog
// shows. Plain functions: the dialog component only wires them up.

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
  rid: number;
}

export type ProgressText = 'Downloading…' | 'Installing…' | 'Restarting…';

export const UPDATE_FAILED = 'The update could not be installed.';

// The host's answer to "update_check": an offer, or null for none. Anything
// malformed counts as no offer.
export function parseOffer(raw: unknown): UpdateOffer | null {
  if (!raw || typeof raw !== 'object') return null;
  const o = raw as Record<string, unknown>;
  if (typeof o.version !== 'string' || !o.version || typeof o.rid !== 'number') return null;
  const offer: UpdateOffer = {
    version: o.version,
    currentVersion: typeof o.currentVersion === 'string' ? o.currentVersion : '',
    rid: o.rid,
  };
  if (typeof o.date === 'string') offer.date = o.date;
  if (typeof o.body === 'string') offer.body = o.body;
  return offer;
}

// The progress line for one "update-progress" message of this download.
export function progressTextFor(event: unknown): ProgressText | null {
  if (event === 'Started' || event === 'Progress') return 'Downloading…';
  if (event === 'Finished') return 'Installing…';
  return null;
}

const blank = (s: string) => s.trim() === '';

// The error line for a failed install, from whatever the failure was: an
// error's message, a text, a text member (message, error, msg, reason), the
// object's JSON, its plain text form, or the fixed fallback.
export function updateErrorText(failure: unknown): string {
  if (failure === null || failure === undefined) return UPDATE_FAILED;
  if (failure instanceof Error && !blank(failure.message)) return failure.message;
  if (typeof failure === 'string') return blank(failure) ? UPDATE_FAILED : failure;
  if (typeof failure === 'object') {
    const o = failure as Record<string, unknown>;
    for (const key of ['message', 'error', 'msg', 'reason']) {
      const v = o[key];
      if (typeof v === 'string' && !blank(v)) return v;
    }
    let json: string | undefined;
    try {
      json = JSON.stringify(failure);
    } catch {
      json = undefined; // cycles and BigInts have no JSON text
    }
    if (json !== undefined && json !== '{}' && json !== 'null') return json;
  }
  let plain: string;
  try {
    plain = String(failure);
  } catch {
    return UPDATE_FAILED;
  }
  return plain === '[object Object]' || blank(plain) ? UPDATE_FAILED : plain;
}
