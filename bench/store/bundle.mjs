// Bundles a TypeScript entry of the page into one Node module with the
// page's own Vite, so benchmarks run the real store code under Node.
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [entry, outFile, webDir] = process.argv.slice(2);
const require = createRequire(path.join(webDir, 'package.json'));
const { build } = await import(pathToFileURL(require.resolve('vite')).href);

await build({
  configFile: false,
  root: webDir,
  logLevel: 'warn',
  build: {
    ssr: entry,
    outDir: path.dirname(outFile),
    emptyOutDir: false,
    target: 'node20',
    minify: false,
    rollupOptions: { output: { entryFileNames: path.basename(outFile), format: 'es' } },
  },
});
