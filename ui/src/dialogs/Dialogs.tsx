// Draws every open dialog of the service, oldest first.
import { useSyncExternalStore } from 'react';
import { AskDialog } from './AskDialog';
import { PromptDialog } from './PromptDialog';
import type { DialogService } from './dialogService';

export function Dialogs({ service }: { service: DialogService }) {
  const open = useSyncExternalStore(service.subscribe, service.getSnapshot);
  return (
    <>
      {open.map((d) =>
        d.request.kind === 'prompt' ? (
          <PromptDialog key={d.id} request={d.request} onAnswer={d.answer} />
        ) : (
          <AskDialog key={d.id} request={d.request} onAnswer={d.answer} />
        ),
      )}
    </>
  );
}
