import { AppearanceStore } from '../appearance/appearance';
import { applyPrefs, watchSyncedPrefs } from './startAccount';

describe('synced preferences in the view', () => {
  it('announces appearance, palette and banded-row changes, not a system scheme change', () => {
    const values = new Map<string, string>();
    const storage = {
      getItem: (k: string) => values.get(k) ?? null,
      setItem: (k: string, v: string) => void values.set(k, v),
    } as unknown as Storage;
    const listeners: Array<() => void> = [];
    const media = {
      matches: false,
      addEventListener: (_: string, l: () => void) => listeners.push(l),
      removeEventListener: () => {},
    };
    const store = new AppearanceStore({ storage, media, root: null } as never);
    let pushes = 0;
    watchSyncedPrefs(store, () => pushes++);
    store.setPalette('miami');
    expect(pushes).toBe(1);
    store.setPalette('miami');
    expect(pushes).toBe(1);
    expect(store.getSnapshot().appearance).toBe('system');
    media.matches = true;
    listeners.forEach((l) => l());
    expect(store.getSnapshot().theme).toBe('dark');
    expect(pushes).toBe(1);
    store.setAppearance('dark');
    expect(pushes).toBe(2);
    store.setBandedRows(true);
    expect(pushes).toBe(3);
    expect(values.get('tallyvane.palette')).toBe('miami');
  });

  it('marks the document only with valid values', () => {
    const root = document.createElement('html');
    applyPrefs(
      { 'tallyvane.appearance': 'dark', 'tallyvane.palette': 'warm', 'tallyvane.bandedRows': '1' },
      root,
    );
    expect({ ...root.dataset }).toEqual({ appearance: 'dark', palette: 'warm', bandedRows: '1' });
    applyPrefs(
      { 'tallyvane.appearance': 'sepia', 'tallyvane.palette': 'neon', 'tallyvane.bandedRows': 'yes' },
      root,
    );
    expect({ ...root.dataset }).toEqual({ appearance: 'dark', palette: 'warm', bandedRows: '0' });
  });
});
