import { describe, expect, it } from 'vitest';
import { UPDATE_FAILED, parseOffer, progressTextFor, updateErrorText } from './updateFlow';

describe('updateErrorText', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  const cases: [string, unknown, string][] = [
    ['an error with a message', new Error('Could not reach the server'), 'Could not reach the server'],
    ['an error with a blank message falls through to its members', Object.assign(new Error('  '), { reason: 'r' }), 'r'],
    ['the host text of a bad signature', 'The signature verification failed', 'The signature verification failed'],
    ['a blank text', '   ', UPDATE_FAILED],
    ['a message member', { message: 'm', error: 'e' }, 'm'],
    ['an error member', { message: ' ', error: 'e' }, 'e'],
    ['a msg member', { msg: 'short' }, 'short'],
    ['only a reason member', { reason: 'disk full' }, 'disk full'],
    ['members that are not text', { message: 5, code: 7 }, '{"message":5,"code":7}'],
    ['an empty object', {}, UPDATE_FAILED],
    ['null', null, UPDATE_FAILED],
    ['undefined', undefined, UPDATE_FAILED],
    ['a number', 42, '42'],
    ['an object without JSON whose text is [object Object]', cyclic, UPDATE_FAILED],
    ['an array', ['a', 1], '["a",1]'],
  ];
  it.each(cases)('%s', (_label, failure, expected) => {
    expect(updateErrorText(failure)).toBe(expected);
  });
});

describe('progressTextFor', () => {
  it('maps the host messages to the progress line', () => {
    expect(progressTextFor('Started')).toBe('Downloading…');
    expect(progressTextFor('Progress')).toBe('Downloading…');
    expect(progressTextFor('Finished')).toBe('Installing…');
    expect(progressTextFor('Other')).toBeNull();
  });
});

describe('parseOffer', () => {
  it('reads an offer with and without notes and date', () => {
    expect(parseOffer({ version: '0.5.7', currentVersion: '0.5.6', date: 'd', body: 'b', rid: 3 })).toEqual({
      version: '0.5.7',
      currentVersion: '0.5.6',
      date: 'd',
      body: 'b',
      rid: 3,
    });
    expect(parseOffer({ version: '0.5.7', currentVersion: '0.5.6', rid: 1 })).toEqual({
      version: '0.5.7',
      currentVersion: '0.5.6',
      rid: 1,
    });
  });
  it('treats anything else as no offer', () => {
    for (const raw of [null, undefined, 'x', {}, { version: '', rid: 1 }, { version: '0.5.7' }, [1]]) {
      expect(parseOffer(raw)).toBeNull();
    }
  });
});
