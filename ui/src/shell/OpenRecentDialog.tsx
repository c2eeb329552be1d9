// The Open Recent list: the host's recent files, newest first, each opening
// through the shell's guard-then-load path.
import { DialogFrame } from '../dialogs/DialogFrame';

export interface RecentEntry {
  path: string;
  name: string;
}

// The host's answer as entries; anything that is not a list of path/name
// records is dropped rather than shown half-formed.
export function parseRecentList(raw: unknown): RecentEntry[] {
  if (!Array.isArray(raw)) return [];
  const out: RecentEntry[] = [];
  for (const item of raw) {
    if (!item || typeof item !== 'object') continue;
    const { path, name } = item as { path?: unknown; name?: unknown };
    if (typeof path !== 'string' || !path) continue;
    out.push({ path, name: typeof name === 'string' && name ? name : path });
  }
  return out;
}

export function OpenRecentDialog({
  entries,
  onOpen,
  onClose,
}: {
  entries: RecentEntry[];
  onOpen: (entry: RecentEntry) => void;
  onClose: () => void;
}) {
  return (
    <DialogFrame titleId="recent-title" className="recent-dialog" testId="recent-dialog" onCancel={onClose}>
      <h2 className="recent-title" id="recent-title">
        Open Recent
      </h2>
      {entries.length === 0 ? (
        <p className="recent-empty">No recent files yet.</p>
      ) : (
        <ul className="recent-dialog-list" data-testid="recent-dialog-list">
          {entries.map((entry) => (
            <li key={entry.path} className="recent-item">
              <button type="button" className="recent-entry" onClick={() => onOpen(entry)}>
                {entry.name}
              </button>
              <span className="recent-path">{entry.path}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="unsaved-actions">
        <button type="button" className="text-btn" onClick={onClose}>
          Close
        </button>
      </div>
    </DialogFrame>
  );
}
