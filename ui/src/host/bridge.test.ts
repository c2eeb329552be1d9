import { describe, expect, it, vi } from 'vitest';
import { readFileBytes, writeFileBytes } from './bridge';

describe('file contents through the host', () => {
  it('moves raw bytes when the host has a file transfer, and never the JSON commands', async () => {
    const stored = new Map<string, Uint8Array>();
    const invoke = vi.fn(async () => {
      throw new Error('the command path must not be used');
    });
    const host = {
      invoke,
      files: {
        read: async (path: string) => {
          const b = stored.get(path);
          if (!b) throw `Could not read ${path}: No such file or directory (os error 2)`;
          return b.slice().buffer;
        },
        write: async (path: string, bytes: Uint8Array) => {
          stored.set(path, bytes.slice());
          return null;
        },
      },
    };
    const bytes = new Uint8Array([0, 1, 127, 128, 255]);
    await writeFileBytes(host, '/tmp/a.xlsx', bytes);
    expect(Array.from(await readFileBytes(host, '/tmp/a.xlsx'))).toEqual([0, 1, 127, 128, 255]);
    await expect(readFileBytes(host, '/tmp/missing.xlsx')).rejects.toBe(
      'Could not read /tmp/missing.xlsx: No such file or directory (os error 2)',
    );
    expect(invoke).not.toHaveBeenCalled();
  });

  it('falls back to the bridge commands with arrays of integers', async () => {
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) =>
      command === 'read_file_bytes' ? [80, 75, 3, 4] : args,
    );
    expect(Array.from(await readFileBytes({ invoke }, '/x.xlsx'))).toEqual([80, 75, 3, 4]);
    await writeFileBytes({ invoke }, '/y.xlsx', new Uint8Array([9, 8]));
    expect(invoke).toHaveBeenLastCalledWith('write_file_bytes', { path: '/y.xlsx', contents: [9, 8] });
  });
});
