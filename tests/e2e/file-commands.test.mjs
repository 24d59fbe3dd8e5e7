// The file-command cases the page's host double is tested with, run against
// the real host through the page's channel, so the double cannot drift.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { checkAfter, fileCommandCases, prepareCase } from '../../web/store/test/fileCommandCases.mjs';
import { programPerSuite, runAsync } from './harness.mjs';

describe('file commands of the real host', () => {
  let app;
  let base;
  programPerSuite('orv-e2e-files-', (a, d) => {
    app = a;
    base = d;
  });

  for (const [i, c] of fileCommandCases.entries()) {
    test(c.name, async () => {
      const root = path.join(base, String(i));
      mkdirSync(root);
      const args = prepareCase(root, c);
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
      assert.deepEqual(checkAfter(root, c), []);
    });
  }
});
