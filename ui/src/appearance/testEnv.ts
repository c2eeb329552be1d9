// Stand-ins for the appearance tests: a host that does nothing (the
// appearance commands need no workbook) and an in-memory preference store.
import type { Host } from '../host/bridge';

export const noHost = {
  invoke: async () => null,
  listen: () => () => {},
  window: {},
  createWindow: async () => null,
  dialog: { open: async () => null, save: async () => null },
} as unknown as Host;

export function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
  };
}
