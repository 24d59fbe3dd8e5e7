import { defineConfig } from 'vite';

// The page's half of the host bridge: one classic script that the host
// injects at document start, before the page's bundle, so it is built on its
// own and shares no chunk with it.
export default defineConfig({
  publicDir: false,
  build: {
    target: 'safari15',
    modulePreload: false,
    rollupOptions: {
      input: 'bridge/main.ts',
      // Strict like the modules it is built from.
      output: { format: 'iife', entryFileNames: 'host.js', strict: true },
    },
  },
});
