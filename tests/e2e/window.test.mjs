// The main window end to end, with openbox as window manager: global hot
// keys pressed with xdotool and clipboard text placed with xclip reach the
// page, a combination another X client holds makes set_hotkeys reject, the
// geometry survives a restart, and the close guard asks the page.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { buildDir, descendants, invoke, launch, runAsync, waitForPage } from './harness.mjs';

const TITLE = '^Quillbramble Orv$';

function run(cmd, args, { allowFail = false } = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: 10000 }, (error, stdout, stderr) => {
      if (error && !allowFail) reject(new Error(`${cmd} ${args.join(' ')}: ${error.message}\n${stderr}`));
      else resolve({ ok: !error, stdout: String(stdout) });
    });
  });
}

// Polls fn until it returns a truthy value; fails after ms.
async function until(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(50);
  }
}

async function windowId() {
  const r = await run('xdotool', ['search', '--name', TITLE], { allowFail: true });
  return r.ok ? r.stdout.trim().split('\n')[0] : null;
}

// Client area position and size as the X server reports them.
async function clientGeometry(id) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
  const v = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
}

async function mapState(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  return /Map State: (\w+)/.exec(stdout)[1];
}

// A child that must not outlive the test, stopped by its PID.
function startChild(cmd, args, input) {
  const child = spawn(cmd, args, { stdio: [input === undefined ? 'ignore' : 'pipe', 'ignore', 'ignore'] });
  if (input !== undefined) child.stdin.end(input);
  return {
    child,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      for (let i = 0; i < 30 && child.exitCode === null && child.signalCode === null; i++) await sleep(100);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    },
  };
}

// Starts the program with a fresh application-data folder that exists, so
// the geometry file can be written.
async function start(dataHome) {
  process.env.XDG_DATA_HOME = dataHome;
  mkdirSync(path.join(dataHome, 'com.quillbramble.orv'), { recursive: true });
  const app = await launch();
  await waitForPage(app.driver);
  const id = await until(windowId, 10000, 'the window appears');
  // Let the window manager place it and the set-up step finish.
  await until(async () => (await mapState(id)) === 'IsViewable', 10000, 'the window is shown');
  await sleep(300);
  return { app, id };
}

// Records the page's events of these names in window.__events.
async function recordEvents(driver, names) {
  const r = await runAsync(
    driver,
    `async (names) => {
      window.__events = [];
      for (const name of names) await window.orvHost.listen(name, (e) => window.__events.push([name, e.payload]));
    }`,
    names,
  );
  assert.equal(r.ok, true, r.error);
}
const events = (driver) => driver.executeScript('return window.__events');

describe('the main window', () => {
  let wm;
  let base;
  let app;
  const savedDataHome = process.env.XDG_DATA_HOME;

  before(async () => {
    base = mkdtempSync(path.join(tmpdir(), 'orv-e2e-window-'));
    wm = startChild('openbox', ['--sm-disable']);
    await until(async () => (await run('wmctrl', ['-m'], { allowFail: true })).ok, 10000, 'openbox starts');
  });

  after(async () => {
    await wm?.stop();
    if (base) rmSync(base, { recursive: true, force: true });
    if (savedDataHome === undefined) delete process.env.XDG_DATA_HOME;
    else process.env.XDG_DATA_HOME = savedDataHome;
  });

  let dataHome;
  beforeEach(() => {
    dataHome = mkdtempSync(path.join(base, 'data-'));
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  test('a hot key brings the window forward and hands the clipboard text to the page', async () => {
    let id;
    ({ app, id } = await start(dataHome));
    const { driver } = app;
    await recordEvents(driver, ['hotkey-task-insert', 'hotkey-note-insert']);

    const text = 'купить молоко "2 л" @дом\nвторая строка';
    const clip = startChild('xclip', ['-quiet', '-selection', 'clipboard', '-i'], text);
    try {
      await sleep(300);
      await run('xdotool', ['key', 'ctrl+shift+alt+c']);
      await until(async () => (await events(driver)).length >= 1, 5000, 'the task event');
      assert.deepEqual(await events(driver), [['hotkey-task-insert', text]]);

      // From a minimised window: restored, then the note event.
      await run('xdotool', ['windowminimize', id]);
      await until(async () => (await mapState(id)) !== 'IsViewable', 5000, 'the window is minimised');
      await run('xdotool', ['key', 'ctrl+shift+alt+v']);
      await until(async () => (await events(driver)).length >= 2, 5000, 'the note event');
      assert.deepEqual((await events(driver))[1], ['hotkey-note-insert', text]);
      assert.equal(await mapState(id), 'IsViewable', 'the window is shown again');
      assert.equal((await run('xdotool', ['getactivewindow'])).stdout.trim(), id, 'the window has the focus');
    } finally {
      await clip.stop();
    }
  });

  test('set_hotkeys rejects a combination another program holds', async (t) => {
    const holder = path.join(buildDir(), 'tests/host/hotkeys/x11_grab_holder');
    if (!existsSync(holder)) return t.skip('the grab holder is not built');
    ({ app } = await start(dataHome));
    // Ctrl+Alt+T held by another X client (Control 4 | Mod1 8).
    const other = spawn(holder, ['t', '12'], { stdio: ['pipe', 'pipe', 'ignore'] });
    try {
      const status = await new Promise((resolve) => other.stdout.once('data', (d) => resolve(String(d).trim())));
      assert.equal(status, 'held');
      const r = await invoke(app.driver, 'set_hotkeys', { taskShortcut: 'Ctrl+Alt+T', noteShortcut: 'Ctrl+Alt+N' });
      assert.deepEqual(r, { ok: false, error: 'HotKey already registered: Ctrl+Alt+T', type: 'string' });
      const bad = await invoke(app.driver, 'set_hotkeys', { taskShortcut: 'Ctrl+Alt+Y', noteShortcut: 'Ctrl+c' });
      assert.deepEqual(bad, { ok: false, error: 'unknown key: c', type: 'string' });
      const good = await invoke(app.driver, 'set_hotkeys', { taskShortcut: 'Ctrl+Alt+Y', noteShortcut: 'Ctrl+Alt+N' });
      assert.deepEqual(good, { ok: true, value: null });
    } finally {
      other.stdin.end();
      other.kill('SIGTERM');
    }
  });

  test('the geometry survives a restart', async () => {
    let id;
    ({ app, id } = await start(dataHome));
    const stateFile = path.join(dataHome, 'com.quillbramble.orv', 'window-state.json');
    await run('xdotool', ['windowsize', id, '900', '640']);
    await run('xdotool', ['windowmove', id, '120', '80']);
    const saved = await until(
      () => {
        try {
          const s = JSON.parse(readFileSync(stateFile, 'utf8'));
          return s.x === 120 && s.y === 80 && s.w === 900 && s.h === 640 && s;
        } catch {
          return false;
        }
      },
      5000,
      'the geometry is saved',
    );
    assert.equal(readFileSync(stateFile, 'utf8'), JSON.stringify(saved), 'compact, keys x, y, w, h');
    const before = await clientGeometry(id);
    await app.close();

    ({ app, id } = await start(dataHome));
    await until(
      async () => JSON.stringify(await clientGeometry(id)) === JSON.stringify(before),
      5000,
      `the window returns to ${JSON.stringify(before)}`,
    );
  });

  test('a refused close asks the page once per request; force_close then closes', async () => {
    let id;
    ({ app, id } = await start(dataHome));
    const { driver } = app;
    await recordEvents(driver, ['close-requested-check']);

    await run('wmctrl', ['-i', '-c', id]);
    await until(async () => (await windowId()) === null || (await events(driver))?.length >= 1, 5000, 'the question');
    await sleep(300);
    if (await windowId()) {
      assert.deepEqual(await events(driver), [['close-requested-check', null]]);
      await run('wmctrl', ['-i', '-c', id]);
      await until(async () => (await events(driver)).length >= 2, 5000, 'the second question');
      await sleep(300);
      assert.equal((await events(driver)).length, 2);
      assert.ok(await windowId(), 'the window stays open while the page does not answer');
      // The program ends with the window, so the answer may never arrive.
      await driver.executeScript('window.orvHost.invoke("force_close", {}); return true;').catch(() => {});
    }
    // Closed by force_close (ours, or the page's own answer to the question).
    await until(async () => (await windowId()) === null, 5000, 'the window closes');
  });

  test('after the web process dies, a close request still closes the window', async () => {
    let id;
    ({ app, id } = await start(dataHome));
    const webProcesses = descendants(app.pid).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; // the name cut to 15 bytes
      } catch {
        return false;
      }
    });
    assert.ok(webProcesses.length > 0, 'the page runs in a web process');
    for (const pid of webProcesses) process.kill(pid, 'SIGKILL');
    await sleep(200);
    await run('wmctrl', ['-i', '-c', id]);
    await until(async () => (await windowId()) === null, 10000, 'the window closes');
  });
});
