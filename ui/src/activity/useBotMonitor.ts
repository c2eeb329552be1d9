// One monitor for the shell's lifetime, fed the product name, the open path
// and the dirty state on every render; the view re-renders when it changes.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { BotMonitor } from './monitor';
import type { MonitorOptions, MonitorView } from './monitor';

export interface BotMonitorInputs extends Omit<MonitorOptions, 'reload'> {
  product: string;
  path: string | null;
  dirty: boolean;
  reload: MonitorOptions['reload'];
}

export function useBotMonitor({ product, path, dirty, reload, ...options }: BotMonitorInputs): {
  monitor: BotMonitor;
  view: MonitorView;
} {
  const latestReload = useRef(reload);
  latestReload.current = reload;
  const [monitor] = useState(() => new BotMonitor({ ...options, reload: (o) => latestReload.current(o) }));

  useEffect(() => {
    monitor.start();
    const onHide = () => monitor.pageHidden();
    window.addEventListener('pagehide', onHide);
    return () => {
      window.removeEventListener('pagehide', onHide);
      monitor.stop();
    };
  }, [monitor]);

  useEffect(() => monitor.update({ product, path, dirty }), [monitor, product, path, dirty]);

  const view = useSyncExternalStore(monitor.subscribe, monitor.getView);
  return { monitor, view };
}
