import { describe, expect, it } from 'vitest';
import { findActivityRoot } from './search';

// Folders in which the activity file exists, with "/" separators.
const withActivityIn =
  (...folders: string[]) =>
  async (path: string) =>
    folders.some((f) => path.replace(/\\/g, '/') === `${f}/.kivo-apps-activity.json`);

describe('findActivityRoot', () => {
  const deep = '/s/1/2/3/4/5/6/7/8/book.xlsx';
  it.each([
    [
      'the activity file above a Windows path',
      'D:\\Share\\Kivo Apps\\Team\\book.xlsx',
      ['D:/Share/Kivo Apps'],
      'D:/Share/Kivo Apps',
    ],
    [
      'the nearest activity file',
      '/a/Kivo Apps/b/c/book.xlsx',
      ['/a/Kivo Apps', '/a/Kivo Apps/b'],
      '/a/Kivo Apps/b',
    ],
    ['the activity file beats a nearer Kivo Apps folder', '/a/team/kivo apps/book.xlsx', ['/a'], '/a'],
    [
      'a Kivo Apps folder without activity file, any case',
      '/home/ana/KIVO APPS/q/book.xlsx',
      [],
      '/home/ana/KIVO APPS',
    ],
    [
      'the nearest of two Kivo Apps folders',
      '/Kivo Apps/x/Kivo Apps/book.xlsx',
      [],
      '/Kivo Apps/x/Kivo Apps',
    ],
    ['nothing', '/home/ana/book.xlsx', [], null],
    ['the eighth folder up', deep, ['/s/1'], '/s/1'],
    ['not the ninth folder up', deep, ['/s'], null],
    ['a drive root', 'D:\\book.xlsx', ['D:'], 'D:/'],
  ])('finds %s', async (_what, open, folders, root) => {
    expect(await findActivityRoot(open, withActivityIn(...folders))).toBe(root);
  });

  it('looks at no more than eight folders', async () => {
    const asked: string[] = [];
    await findActivityRoot('/s/1/2/3/4/5/6/7/8/9/book.xlsx', async (p) => {
      asked.push(p);
      return false;
    });
    expect(asked).toHaveLength(8);
    expect(asked[0]).toBe('/s/1/2/3/4/5/6/7/8/9/.kivo-apps-activity.json');
    expect(asked[7]).toBe('/s/1/2/.kivo-apps-activity.json');
  });
});
