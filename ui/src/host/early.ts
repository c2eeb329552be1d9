// Host events can arrive before the shell has mounted (the host sends the
// command-line paths once, shortly after start). The page subscribes at load
// and keeps what arrives until the shell takes it.
import type { Host } from './bridge';

let pendingPaths: string[][] = [];
let forward: ((paths: string[]) => void) | null = null;

export function captureEarlyEvents(host: Host): void {
  host.listen('app-open-path', (payload) => {
    if (!Array.isArray(payload)) return;
    const paths = payload.filter((p): p is string => typeof p === 'string');
    if (forward) forward(paths);
    else pendingPaths.push(paths);
  });
}

// The shell's handler; paths that arrived earlier are handed over at once.
export function onOpenPaths(handler: (paths: string[]) => void): () => void {
  forward = handler;
  const early = pendingPaths;
  pendingPaths = [];
  for (const paths of early) handler(paths);
  return () => {
    if (forward === handler) forward = null;
  };
}
