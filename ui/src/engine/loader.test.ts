import { describe, expect, it, vi } from 'vitest';
import { engineFileUrl, loadEngine, type EngineModule, type ModuleOptions, type RawSession } from './loader';

// A stand-in for the embind session that records what crosses the boundary.
function fakeModule(answer: (command: string) => string) {
  const sent: string[] = [];
  const deleted = vi.fn();
  class Session implements RawSession {
    run(command: string) {
      sent.push(command);
      return answer(command);
    }
    undo() {
      return false;
    }
    redo() {
      return false;
    }
    canUndo() {
      return false;
    }
    canRedo() {
      return false;
    }
    delete() {
      deleted();
    }
  }
  return { module: { Session } as EngineModule, sent, deleted };
}

describe('engineFileUrl', () => {
  it.each([
    ['http://127.0.0.1:5173/', 'ledgerloft-engine.wasm', 'http://127.0.0.1:5173/ledgerloft-engine.wasm'],
    [
      'http://127.0.0.1:5173/app/index.html',
      'ledgerloft-engine.js',
      'http://127.0.0.1:5173/app/ledgerloft-engine.js',
    ],
    ['ledgerloft://app/index.html', 'ledgerloft-engine.wasm', 'ledgerloft://app/ledgerloft-engine.wasm'],
    [
      'file:///opt/ledgerloft/ui/index.html',
      'ledgerloft-engine.wasm',
      'file:///opt/ledgerloft/ui/ledgerloft-engine.wasm',
    ],
  ])('resolves against %s', (base, name, expected) => {
    expect(engineFileUrl(name, base)).toBe(expected);
  });
});

describe('loadEngine', () => {
  it('points the module at its files next to the page', async () => {
    const { module } = fakeModule(() => '{}');
    let options: ModuleOptions | undefined;
    await loadEngine({
      baseUrl: 'ledgerloft://app/index.html',
      factory: async (o) => {
        options = o;
        return module;
      },
    });
    expect(options?.locateFile?.('ledgerloft-engine.wasm', '')).toBe(
      'ledgerloft://app/ledgerloft-engine.wasm',
    );
  });

  it('sends commands as JSON text and parses the answer', async () => {
    const { module, sent } = fakeModule((command) =>
      JSON.parse(command).op === 'bad' ? '{"ok":false,"message":"unknown command `bad`"}' : '{"ok":true}',
    );
    const engine = await loadEngine({ factory: async () => module, baseUrl: 'http://localhost/' });
    const session = engine.newSession();
    expect(session.run({ op: 'setCell', cell: 'A1', text: 'é"' })).toEqual({ ok: true });
    expect(session.run({ op: 'bad' })).toEqual({ ok: false, message: 'unknown command `bad`' });
    expect(sent.map((s) => JSON.parse(s))).toEqual([
      { op: 'setCell', cell: 'A1', text: 'é"' },
      { op: 'bad' },
    ]);
  });

  it('frees the native session once and refuses use after that', async () => {
    const { module, deleted } = fakeModule(() => 'null');
    const session = (
      await loadEngine({ factory: async () => module, baseUrl: 'http://localhost/' })
    ).newSession();
    session.dispose();
    session.dispose();
    expect(deleted).toHaveBeenCalledTimes(1);
    expect(() => session.run({ op: 'listSheets' })).toThrow('disposed');
  });

  it('rejects when the module script cannot be loaded, and tries again next time', async () => {
    const appended: HTMLScriptElement[] = [];
    const spy = vi.spyOn(document.head, 'appendChild').mockImplementation((node) => {
      const script = node as HTMLScriptElement;
      appended.push(script);
      queueMicrotask(() => script.onerror?.(new Event('error')));
      return node;
    });
    try {
      await expect(loadEngine({ baseUrl: 'ledgerloft://app/index.html' })).rejects.toThrow(
        'Could not load ledgerloft://app/ledgerloft-engine.js',
      );
      await expect(loadEngine({ baseUrl: 'ledgerloft://app/index.html' })).rejects.toThrow();
      expect(appended).toHaveLength(2);
    } finally {
      spy.mockRestore();
    }
  });
});
