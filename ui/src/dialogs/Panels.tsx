// Draws the shell's open feature dialog.
import type { DocumentStore } from '../shell/store';
import { AboutDialog } from './AboutDialog';
import { CsvImportDialog } from './CsvImportDialog';
import { EditLinksDialog } from './EditLinksDialog';
import { FindDialog } from './FindDialog';
import { PageSetupDialog } from './PageSetupDialog';
import type { Panel } from './panels';
import { PivotDialog } from './PivotDialog';
import { TemplatesDialog } from './TemplatesDialog';
import { TipsDialog } from './TipsDialog';
import { ValidationDialog } from './ValidationDialog';
import './dialogs.css';

export function Panels({
  store,
  panel,
  openUrl,
}: {
  store: DocumentStore;
  panel: Panel;
  openUrl: (url: string) => void;
}) {
  const close = () => store.closePanel();
  switch (panel.kind) {
    case 'find':
      return <FindDialog store={store} onClose={close} />;
    case 'templates':
      return <TemplatesDialog store={store} onClose={close} />;
    case 'csv':
      return <CsvImportDialog store={store} initial={panel.file} onClose={close} />;
    case 'tips':
      return <TipsDialog onClose={close} />;
    case 'about':
      return <AboutDialog openUrl={openUrl} onClose={close} />;
    case 'validation':
      return <ValidationDialog store={store} range={panel.range} source={panel.source} onClose={close} />;
    case 'pivot':
      return <PivotDialog store={store} range={panel.range} onClose={close} />;
    case 'page-setup':
      return <PageSetupDialog store={store} onClose={close} />;
    case 'edit-links':
      return <EditLinksDialog store={store} onClose={close} />;
  }
}
