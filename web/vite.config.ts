import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// The page is served from the program's own resources under app://app/,
// so every asset path is relative and the style sheet stays one file.
export default defineConfig({
  plugins: [preact()],
  base: './',
  build: {
    target: 'safari15',
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
  },
  test: {
    environment: 'happy-dom',
    globals: true,
    passWithNoTests: true,
    // Property tests and long lists take seconds on a loaded machine.
    testTimeout: 30000,
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
