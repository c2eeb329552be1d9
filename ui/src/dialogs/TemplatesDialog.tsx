// New from template: one card per built-in template; choosing one replaces
// the document (after the unsaved-changes question).
import { useMemo } from 'react';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

export interface TemplateEntry {
  id: string;
  name: string;
  blurb: string;
  fileName: string;
}

export function TemplatesDialog({ store, onClose }: { store: DocumentStore; onClose: () => void }) {
  const catalog = useMemo(() => store.query<TemplateEntry[]>({ op: 'templateCatalog' }) ?? [], [store]);
  return (
    <DialogFrame
      titleId="templates-title"
      className="unsaved-dialog templates-dialog"
      testId="templates-dialog"
      onCancel={onClose}
    >
      <h2 className="unsaved-title templates-title" id="templates-title">
        New from template
      </h2>
      <p className="templates-note">
        These workbooks use invented example names only. Replace them with your own records.
      </p>
      <div className="template-list" data-testid="template-list">
        {catalog.map((t) => (
          <button
            key={t.id}
            type="button"
            className="template-card"
            data-testid={`template-${t.id}`}
            onClick={() => void store.newFromTemplate(t.id)}
          >
            <strong>{t.name}</strong>
            <span>{t.blurb}</span>
          </button>
        ))}
      </div>
      <div className="unsaved-actions">
        <button type="button" className="text-btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </DialogFrame>
  );
}
