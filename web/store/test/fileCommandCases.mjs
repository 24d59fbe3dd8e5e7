// The shared table of file-command cases, with the preparation and the check
// of a case's folder: the page's host double (Vitest) and the real host (the
// end-to-end suite) run the same cases through this one loader.
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export const fileCommandCases = JSON.parse(readFileSync(path.join(here, 'file-command-cases.json'), 'utf8')).cases;

/** Builds the case's files under root and returns its arguments with $ROOT filled in. */
export function prepareCase(root, c) {
  for (const s of c.setup ?? []) {
    if (s.dir) mkdirSync(path.join(root, s.dir), { recursive: true });
    if (s.file) {
      const p = path.join(root, s.file);
      mkdirSync(path.dirname(p), { recursive: true });
      writeFileSync(p, s.base64 !== undefined ? Buffer.from(s.base64, 'base64') : s.text ?? '');
      if (s.mtimeMs !== undefined) utimesSync(p, new Date(s.mtimeMs), new Date(s.mtimeMs));
      if (s.mode) chmodSync(p, parseInt(s.mode, 8));
    }
  }
  return Object.fromEntries(Object.entries(c.args).map(([k, v]) => [k, v.split('$ROOT').join(root)]));
}

/** Lists how the folder differs from the case's expectations after the command. */
export function checkAfter(root, c) {
  const problems = [];
  for (const a of c.after ?? []) {
    if (a.file !== undefined) {
      const p = path.join(root, a.file);
      const got = existsSync(p) ? readFileSync(p, 'utf8') : null;
      if (got !== a.text) problems.push(`${a.file}: ${JSON.stringify(got)} instead of ${JSON.stringify(a.text)}`);
    }
    if (a.dir !== undefined && !statSync(path.join(root, a.dir), { throwIfNoEntry: false })?.isDirectory()) {
      problems.push(`${a.dir}: no folder`);
    }
    if (a.absent !== undefined && existsSync(path.join(root, a.absent))) problems.push(`${a.absent}: still there`);
  }
  return problems;
}
