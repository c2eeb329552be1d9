import { useEffect, useState } from 'react';
import type { Engine } from './engine/loader';

export const APP_NAME = 'Ledgerloft';
export const START_STATUS = 'Open a workbook to get started.';
export const ENGINE_FAILED_STATUS = 'Could not load the spreadsheet engine.';

export type EngineState = 'loading' | 'ready' | 'failed';

export interface AppProps {
  engine: Promise<Engine>;
  busy?: boolean;
  onOpenWorkbook?: () => void;
  onNewFromTemplate?: () => void;
}

function Wordmark({ hero = false }: { hero?: boolean }) {
  return <span className={hero ? 'wordmark wordmark-hero' : 'wordmark'}>{APP_NAME}</span>;
}

// The empty start view: shown while no workbook is open.
export function EmptyView({
  busy,
  onOpenWorkbook,
  onNewFromTemplate,
}: {
  busy: boolean;
  onOpenWorkbook: () => void;
  onNewFromTemplate: () => void;
}) {
  return (
    <main className="empty" data-testid="empty">
      <Wordmark hero />
      <p className="empty-copy">
        Open an Excel workbook, or start from a placement, commission, or goals template.
      </p>
      <div className="empty-actions">
        <button type="button" className="primary-btn" disabled={busy} onClick={onOpenWorkbook}>
          Open workbook
        </button>
        <button type="button" className="text-btn" onClick={onNewFromTemplate}>
          New from template
        </button>
      </div>
    </main>
  );
}

export default function App({ engine, busy = false, onOpenWorkbook, onNewFromTemplate }: AppProps) {
  const [engineState, setEngineState] = useState<EngineState>('loading');
  const [statusMessage, setStatusMessage] = useState(START_STATUS);

  useEffect(() => {
    let live = true;
    engine.then(
      () => live && setEngineState('ready'),
      () => {
        if (!live) return;
        setEngineState('failed');
        setStatusMessage(ENGINE_FAILED_STATUS);
      },
    );
    return () => {
      live = false;
    };
  }, [engine]);

  return (
    <div className="app" data-testid="app" data-editing="0" data-sheet="" data-engine={engineState}>
      <header className="titlebar">
        <span className="brand" title={`About ${APP_NAME}`}>
          <Wordmark />
        </span>
        <span className="titlebar-rule" />
        <span className="doc-title" data-testid="doc-title">
          Untitled
        </span>
        <span className="status" data-testid="status-msg">
          {statusMessage}
        </span>
      </header>
      <EmptyView
        busy={busy}
        onOpenWorkbook={onOpenWorkbook ?? (() => {})}
        onNewFromTemplate={onNewFromTemplate ?? (() => {})}
      />
    </div>
  );
}
