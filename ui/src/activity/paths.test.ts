import { describe, expect, it } from 'vitest';
import { joinPath, lastSegment, parentOf, relativeTo, separatorOf } from './paths';

describe('path rules', () => {
  it.each([
    ['D:\\Share\\book.xlsx', '\\'],
    ['/home/ana/book.xlsx', '/'],
    ['D:/Share\\mixed.xlsx', '/'],
    ['book.xlsx', '/'],
  ])('separator of %s is %s', (path, sep) => {
    expect(separatorOf(path)).toBe(sep);
  });

  it.each([
    ['D:\\Share\\Kivo Apps\\Team\\book.xlsx', 'D:/Share/Kivo Apps/Team'],
    ['D:\\Share\\', 'D:/'],
    ['D:\\book.xlsx', 'D:/'],
    ['D:\\', null],
    ['D:', null],
    ['/home/ana/book.xlsx', '/home/ana'],
    ['/home/ana/', '/home'],
    ['/book.xlsx', '/'],
    ['/', null],
    ['book.xlsx', null],
    ['\\\\server\\share\\book.xlsx', '//server/share'],
  ])('parent of %s is %s', (path, parent) => {
    expect(parentOf(path)).toBe(parent);
  });

  it.each([
    ['D:\\Share\\', '.kivo-apps-activity.json', 'D:\\Share\\.kivo-apps-activity.json'],
    ['D:/Share', 'x.json', 'D:/Share/x.json'],
    ['/srv/Kivo Apps//', '.kivo-apps-open', '/srv/Kivo Apps/.kivo-apps-open'],
    ['D:\\Share\\.kivo-apps-open', 'ab.json', 'D:\\Share\\.kivo-apps-open\\ab.json'],
  ])('join %s and %s', (folder, name, joined) => {
    expect(joinPath(folder, name)).toBe(joined);
  });

  it.each([
    ['D:\\Share\\Kivo Apps', 'D:\\Share\\Kivo Apps\\Team\\book.xlsx', 'Team/book.xlsx'],
    ['d:/share/kivo apps/', 'D:\\Share\\Kivo Apps\\Team\\Book.xlsx', 'Team/Book.xlsx'],
    ['/srv/Kivo Apps', '/srv/Kivo Apps/q1.xlsx', 'q1.xlsx'],
    ['/srv/Kivo Apps', '/srv/Kivo Apps Old/q1.xlsx', null],
    ['/srv/Kivo Apps', '/srv/q1.xlsx', null],
    ['/srv/Kivo Apps', '/srv/Kivo Apps', null],
  ])('path under %s of %s is %s', (root, file, rel) => {
    expect(relativeTo(root, file)).toBe(rel);
  });

  it.each([
    ['D:\\Share\\Kivo Apps\\Team\\book.xlsx', 'book.xlsx'],
    ['/srv/Kivo Apps/', 'Kivo Apps'],
    ['Team/q1.xlsx', 'q1.xlsx'],
    ['q1.xlsx', 'q1.xlsx'],
  ])('last segment of %s is %s', (path, name) => {
    expect(lastSegment(path)).toBe(name);
  });
});
