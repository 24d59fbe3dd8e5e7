// The file-command cases the page's host double is tested with, run against
// the real host through the page's channel, so the double cannot drift.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import { programPerSuite, runAsync } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(readFileSync(path.join(here, '../../web/store/test/file-command-cases.json'), 'utf8'));

function prepare(root, c) {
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

function checkAfter(root, c) {
  for (const a of c.after ?? []) {
    if (a.file !== undefined) assert.equal(readFileSync(path.join(root, a.file), 'utf8'), a.text, a.file);
    if (a.dir !== undefined) assert.ok(statSync(path.join(root, a.dir)).isDirectory(), a.dir);
    if (a.absent !== undefined) assert.ok(!existsSync(path.join(root, a.absent)), a.absent);
  }
}

describe('file commands of the real host', () => {
  let app;
  let base;
  programPerSuite('orv-e2e-files-', (a, d) => {
    app = a;
    base = d;
  });

  for (const [i, c] of table.cases.entries()) {
    test(c.name, async () => {
      const root = path.join(base, String(i));
      mkdirSync(root);
      const args = prepare(root, c);
      // The answer is turned into text in the page, so key order is compared too.
      const r = await runAsync(
        app.driver,
        '(name, args) => window.orvHost.invoke(name, args).then((v) => JSON.stringify(v))',
        c.command,
        args,
      );
      if (c.reject !== undefined) {
        assert.deepEqual({ ok: r.ok, error: r.error, type: r.type }, { ok: false, error: c.reject, type: 'string' });
      } else {
        assert.equal(r.ok, true, r.error);
        assert.equal(r.value, JSON.stringify(c.answer));
      }
      checkAfter(root, c);
    });
  }
});
