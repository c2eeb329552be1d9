// The page's root: the application shell over the engine and the host.
import type { Host } from './host/bridge';
import type { Engine } from './engine/loader';
import { AppShell } from './shell/AppShell';

export { APP_NAME, ENGINE_FAILED_STATUS, START_STATUS, EmptyView } from './shell/AppShell';
export type { EngineState } from './shell/AppShell';

export interface AppProps {
  engine: Promise<Engine>;
  host?: Host;
  busy?: boolean;
  onOpenWorkbook?: () => void;
  onNewFromTemplate?: () => void;
}

export default function App({ engine, host, busy, onNewFromTemplate }: AppProps) {
  return <AppShell engine={engine} host={host} busy={busy} onNewFromTemplate={onNewFromTemplate} />;
}
