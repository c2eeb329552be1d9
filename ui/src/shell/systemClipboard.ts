// The system clipboard in the page. Writing goes through a copy event (works
// inside a key handler in every engine, the desktop host's included), with
// the asynchronous clipboard API as the fallback; reading uses the
// asynchronous API and gives up after a short wait rather than hang a paste.
import type { SystemClipboard } from './store';

const READ_WAIT_MS = 800;

function withTimeout<T>(p: Promise<T>, ms: number): Promise<T | null> {
  return Promise.race([p, new Promise<null>((resolve) => setTimeout(() => resolve(null), ms))]);
}

async function readClipboard(): Promise<{ html?: string; text?: string } | null> {
  const clip = navigator.clipboard;
  if (!clip) return null;
  if (typeof clip.read === 'function') {
    try {
      const items = await clip.read();
      const out: { html?: string; text?: string } = {};
      for (const item of items) {
        if (!out.html && item.types.includes('text/html'))
          out.html = await (await item.getType('text/html')).text();
        if (!out.text && item.types.includes('text/plain'))
          out.text = await (await item.getType('text/plain')).text();
      }
      return out;
    } catch {
      // Fall through to the plain-text reader.
    }
  }
  if (typeof clip.readText === 'function') return { text: await clip.readText() };
  return null;
}

export function browserClipboard(): SystemClipboard {
  return {
    write(text, html) {
      let written = false;
      const onCopy = (e: ClipboardEvent) => {
        if (!e.clipboardData) return;
        e.clipboardData.setData('text/plain', text);
        e.clipboardData.setData('text/html', html);
        e.preventDefault();
        written = true;
      };
      document.addEventListener('copy', onCopy, true);
      try {
        document.execCommand('copy');
      } catch {
        // Not allowed here: try the asynchronous API below.
      } finally {
        document.removeEventListener('copy', onCopy, true);
      }
      if (written || !navigator.clipboard) return;
      if (typeof ClipboardItem !== 'undefined' && navigator.clipboard.write) {
        return navigator.clipboard.write([
          new ClipboardItem({
            'text/plain': new Blob([text], { type: 'text/plain' }),
            'text/html': new Blob([html], { type: 'text/html' }),
          }),
        ]);
      }
      return navigator.clipboard.writeText?.(text);
    },
    read: () =>
      withTimeout(
        readClipboard().catch(() => null),
        READ_WAIT_MS,
      ),
  };
}
