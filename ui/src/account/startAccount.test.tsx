import { applyPrefs, prefOfMenuItem } from './startAccount';

describe('synced preferences in the view', () => {
  it.each([
    ['view-palette-miami', ['tallyvane.palette', 'miami']],
    ['view-appearance-dark', ['tallyvane.appearance', 'dark']],
    ['view-palette-neon', null],
    ['view-appearance-auto', null],
    ['help-account', null],
  ])('menu item %s stores %j', (id, pref) => {
    expect(prefOfMenuItem(id)).toEqual(pref);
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
