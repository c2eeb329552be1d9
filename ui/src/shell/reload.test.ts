import { describe, expect, it, vi } from 'vitest';
import { RELOAD_FAILED, reloadFromPath } from './reload';

const hostWith = (answer: () => Promise<unknown>) => ({ invoke: vi.fn(answer) });

describe('reloadFromPath', () => {
  it('does nothing without a path', async () => {
    const host = hostWith(async () => [1]);
    const load = vi.fn(() => true);
    await reloadFromPath(host, null, load);
    expect(host.invoke).not.toHaveBeenCalled();
    expect(load).not.toHaveBeenCalled();
  });

  it('reads the path and loads its bytes', async () => {
    const host = hostWith(async () => [80, 75, 3, 4]);
    const load = vi.fn((_bytes: Uint8Array, _path: string) => true);
    await reloadFromPath(host, '/files/q1.xlsx', load);
    expect(host.invoke).toHaveBeenCalledWith('read_file_bytes', { path: '/files/q1.xlsx' });
    expect(Array.from(load.mock.calls[0][0])).toEqual([80, 75, 3, 4]);
    expect(load.mock.calls[0][1]).toBe('/files/q1.xlsx');
  });

  it.each([
    ['the read fails', async () => Promise.reject('No such file or directory'), () => true],
    ['the host answers with no bytes', async () => ({ nope: 1 }), () => true],
    ['the load returns false', async () => [1, 2], () => false],
    [
      'the load throws',
      async () => [1, 2],
      () => {
        throw new Error('bad zip');
      },
    ],
  ])('reports one message when %s', async (_what, answer, load) => {
    await expect(reloadFromPath(hostWith(answer), '/files/q1.xlsx', load)).rejects.toThrow(RELOAD_FAILED);
  });
});
