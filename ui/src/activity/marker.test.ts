import { describe, expect, it } from 'vitest';
import { markerName, markerPath, markerText, sha1Hex } from './marker';

describe('open-file marker', () => {
  it.each([
    ['abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
    ['team/book.xlsx', 'c80a36cafcb269c3c453104b1348f824f4ad1677'],
    ['équipe/été.xlsx', 'f509c85c0885bcac4944a5911a4cf50f3bf63bde'],
  ])('SHA-1 of the UTF-8 bytes of %s', async (text, hex) => {
    expect(await sha1Hex(text)).toBe(hex);
  });

  it('names the marker after the lower-cased relative path', async () => {
    expect(await markerName('Team/book.xlsx')).toBe('c80a36cafcb269c3c453104b1348f824f4ad1677.json');
    expect(await markerPath('D:\\Share\\Kivo Apps', 'Team/Book.XLSX')).toBe(
      'D:\\Share\\Kivo Apps\\.kivo-apps-open\\c80a36cafcb269c3c453104b1348f824f4ad1677.json',
    );
    expect(await markerPath('/srv/Kivo Apps/', 'Team/book.xlsx')).toBe(
      '/srv/Kivo Apps/.kivo-apps-open/c80a36cafcb269c3c453104b1348f824f4ad1677.json',
    );
  });

  it('writes its members in order', () => {
    expect(
      markerText({ hold: true, dirty: false, ts: 1765627200000, app: 'Ledgerloft', file: 'Team/book.xlsx' }),
    ).toBe('{"v":1,"file":"Team/book.xlsx","app":"Ledgerloft","ts":1765627200000,"dirty":false,"hold":true}');
  });
});
