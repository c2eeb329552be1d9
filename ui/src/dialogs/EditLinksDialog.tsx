// Edit Links: the workbooks this one reads from, each with its status and
// the buttons to update it or point it at another file.
import { useSyncExternalStore } from 'react';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

export function linkStatusText(status: string): string {
  switch (status) {
    case 'ok':
      return 'OK';
    case 'missing':
      return 'Not found';
    case 'error':
      return 'Error';
    case 'stale':
      return 'Needs update';
    default:
      return 'Unknown';
  }
}

export function EditLinksDialog({ store, onClose }: { store: DocumentStore; onClose: () => void }) {
  // Read again whenever the document changes (an update replaces it).
  const s = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const links = store.links();
  return (
    <DialogFrame
      titleId="edit-links-title"
      className="edit-links-dialog"
      testId="edit-links-dialog"
      onCancel={onClose}
    >
      <h2 className="unsaved-title edit-links-title" id="edit-links-title">
        Edit Links
      </h2>
      <p className="edit-links-copy">
        These workbooks are used by formulas in this file. Sources are opened read-only.
      </p>
      {links.length === 0 ? (
        <p className="edit-links-empty">This workbook does not link to other files.</p>
      ) : (
        <table className="edit-links-table" data-testid="edit-links-table">
          <thead>
            <tr>
              <th>Source</th>
              <th>Status</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {links.map((l) => (
              <tr key={l.index} data-testid={`edit-links-row-${l.index}`}>
                <td>
                  <div className="edit-links-name">{l.displayName}</div>
                  <div className="edit-links-path">{l.resolvedPath ?? l.target}</div>
                </td>
                <td className="edit-links-status">{linkStatusText(l.status)}</td>
                <td className="edit-links-actions">
                  <button
                    type="button"
                    className="text-btn"
                    disabled={s.busy}
                    onClick={() => void store.updateLinks(l.index)}
                  >
                    Update
                  </button>
                  <button
                    type="button"
                    className="text-btn"
                    disabled={s.busy}
                    onClick={() => void store.changeLinkSource(l.index)}
                  >
                    Change Source…
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="unsaved-actions">
        <button type="button" className="text-btn" disabled={s.busy} onClick={() => void store.updateLinks()}>
          Update all
        </button>
        <button type="button" className="primary-btn" onClick={onClose}>
          Close
        </button>
      </div>
    </DialogFrame>
  );
}

export function LinksBar({ store, count }: { store: DocumentStore; count: number }) {
  return (
    <div className="links-bar" role="status" data-testid="links-bar">
      <span>{`This workbook links to ${count === 1 ? '1 file' : `${count} files`}.`}</span>
      <button type="button" className="primary-btn" onClick={() => void store.updateLinks()}>
        Update
      </button>
      <button type="button" className="text-btn" onClick={() => store.keepCachedValues()}>
        Don&apos;t update
      </button>
      <button type="button" className="text-btn" onClick={() => store.openPanel({ kind: 'edit-links' })}>
        Edit Links…
      </button>
    </div>
  );
}
