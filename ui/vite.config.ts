import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { DEFAULT_PALETTE, PALETTE_IDS, THEME_SHEET_ID, themeStylesheet } from './src/appearance/themes';

// The engine module is built by the WebAssembly build (make wasm) into
// build/wasm; the page loads it at run time from its own folder.
const here = dirname(fileURLToPath(import.meta.url));
// LL_WASM_DIR and LL_UI_OUT let a private build tree stand in for build/.
const engineDir = process.env.LL_WASM_DIR ?? resolve(here, '../build/wasm');
const engineFiles: Record<string, string> = {
  'ledgerloft-engine.js': 'text/javascript',
  'ledgerloft-engine.wasm': 'application/wasm',
};

function engineModule(): Plugin {
  return {
    name: 'ledgerloft-engine-module',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = (req.url ?? '').split('?')[0].split('/').pop() ?? '';
        const type = engineFiles[name];
        const file = resolve(engineDir, name);
        if (!type || !existsSync(file)) return next();
        res.setHeader('Content-Type', type);
        res.end(readFileSync(file));
      });
    },
    generateBundle() {
      for (const name of Object.keys(engineFiles)) {
        const file = resolve(engineDir, name);
        if (!existsSync(file)) {
          this.error(`${file} is missing: build the engine module first (make wasm)`);
        }
        this.emitFile({ type: 'asset', fileName: name, source: readFileSync(file) });
      }
    },
  };
}

// The theme variables of every palette go into the page's head, and the
// start-up script learns the palette ids (the default first): the stored
// palette is in place before anything is drawn.
function themeSheet(): Plugin {
  const ids = [DEFAULT_PALETTE, ...PALETTE_IDS.filter((id) => id !== DEFAULT_PALETTE)];
  return {
    name: 'ledgerloft-theme-sheet',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => ({
        html: html.replace('__PALETTE_IDS__', JSON.stringify(ids)),
        tags: [
          {
            tag: 'style',
            attrs: { id: THEME_SHEET_ID },
            children: themeStylesheet(),
            injectTo: 'head-prepend',
          },
        ],
      }),
    },
  };
}

export default defineConfig({
  // Relative asset URLs, so the host can serve the page from its own origin.
  base: './',
  plugins: [react(), engineModule(), themeSheet()],
  build: {
    outDir: process.env.LL_UI_OUT ?? resolve(here, '../build/ui'),
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
