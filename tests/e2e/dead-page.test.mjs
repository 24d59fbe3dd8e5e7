// A page whose web process dies in the middle of a long write (sent in
// parts): its unfinished write is dropped, and the reloaded page's own
// workspace write reaches the disk at once instead of waiting behind it.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { descendants, launch, waitForPage } from './harness.mjs';

function webProcesses(pid) {
  return descendants(pid).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'WebKitWebProces'; // the name cut to 15 bytes
    } catch {
      return false;
    }
  });
}

async function until(check, ms, what) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(100);
  }
}

describe('a page that dies mid-write', () => {
  let app;
  let dir;
  let sessionFile;
  const savedDataHome = process.env.XDG_DATA_HOME;
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-dead-page-'));
    process.env.XDG_DATA_HOME = path.join(dir, 'data');
    // A workspace with one open file: the page writes the workspace at once
    // after every restore, so each load of the page leaves a fresh write.
    const todo = path.join(dir, 'todo.txt');
    writeFileSync(todo, '(A) a task\n');
    const sessionDir = path.join(dir, 'data', 'com.quillbramble.orv', 'QuillbrambleOrv');
    mkdirSync(sessionDir, { recursive: true });
    sessionFile = path.join(sessionDir, 'session.json');
    writeFileSync(
      sessionFile,
      JSON.stringify({
        leftTabs: [{ id: 'L1', path: todo, title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' }],
        rightTabs: [],
        activeLeftTab: 'L1',
        activeRightTab: null,
        tasks: {},
        notes: {},
      }),
    );
    app = await launch();
    await waitForPage(app.driver);
  });
  after(async () => {
    await app?.close();
    if (savedDataHome === undefined) delete process.env.XDG_DATA_HOME;
    else process.env.XDG_DATA_HOME = savedDataHome;
    rmSync(dir, { recursive: true, force: true });
  });

  test('leaves no write waiting behind its unfinished one', async () => {
    const big = path.join(dir, 'big.txt');
    // The first restore has written the workspace.
    await until(() => JSON.parse(readFileSync(sessionFile, 'utf8')).settings !== undefined, 15000, 'the first write');
    // 30 MB in parts of 1 MiB, not awaited: the page is killed while they go.
    await app.driver.executeScript(
      `window.orvHost.invoke('write_file', { filePath: arguments[0], content: 'x'.repeat(30e6) }); return true;`,
      big,
    );
    await sleep(250);
    const pids = webProcesses(app.pid);
    assert.ok(pids.length > 0, 'the page runs in a web process');
    const killedAt = Date.now();
    for (const pid of pids) process.kill(pid, 'SIGKILL');

    // The host loads the page again; its restore writes the workspace. Behind
    // the dead page's call that write took about half a minute.
    await until(() => statSync(sessionFile).mtimeMs > killedAt, 15000, 'the reloaded page writes the workspace');
    assert.equal(JSON.parse(readFileSync(sessionFile, 'utf8')).leftTabs[0].id, 'L1');
    // The dead page's write never reached its file, and left nothing beside it.
    assert.equal(existsSync(big), false);
    assert.deepEqual(readdirSync(dir).sort(), ['data', 'todo.txt']);
  });
});
