// Helpers of the frame's end-to-end tests: a program per test with its own
// application-data folder, polling, and page queries.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFile, spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, runAsync, waitForPage } from './harness.mjs';

export const APP_ID = 'com.quillbramble.orv';

// Polls fn until it returns a truthy value; fails after ms.
export async function until(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(50);
  }
}

export function run(cmd, args, { allowFail = false, timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout }, (error, stdout, stderr) => {
      if (error && !allowFail) reject(new Error(`${cmd} ${args.join(' ')}: ${error.message}\n${stderr}`));
      else resolve({ ok: !error, stdout: String(stdout) });
    });
  });
}

/** A fresh folder for XDG_DATA_HOME with the application-data folder in it. */
export function makeDataHome(prefix = 'orv-e2e-frame-') {
  const home = mkdtempSync(path.join(tmpdir(), prefix));
  mkdirSync(path.join(home, APP_ID), { recursive: true });
  return {
    home,
    appData: path.join(home, APP_ID),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

/**
 * Starts the program on the data folder and waits for the root to mount.
 * XDG_DATA_HOME is restored once the program has started.
 */
export async function startProgram(dataHome) {
  const saved = process.env.XDG_DATA_HOME;
  process.env.XDG_DATA_HOME = dataHome;
  try {
    const app = await launch();
    await waitForPage(app.driver);
    await app.driver.wait(() => app.driver.executeScript('return !!document.querySelector(".app-root .main-layout")'), 10000, 'the root did not mount');
    return app;
  } finally {
    if (saved === undefined) delete process.env.XDG_DATA_HOME;
    else process.env.XDG_DATA_HOME = saved;
  }
}

/** Runs page script and returns its value, failing the test on a rejection. */
export async function page(driver, body, ...args) {
  const r = await runAsync(driver, body, ...args);
  if (!r.ok) throw new Error(`page script failed: ${r.error}`);
  return r.value;
}

/** Resizes the window's viewport to width x height CSS pixels. */
export async function setViewport(driver, width, height = 700) {
  const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
  const rect = await driver.manage().window().getRect();
  await driver.manage().window().setRect({ width: rect.width + (width - inner[0]), height: rect.height + (height - inner[1]) });
  await until(() => driver.executeScript('return window.innerWidth').then((w) => w === width), 5000, `viewport ${width} wide`);
}

const TITLE = '^Quillbramble Orv$';

/** The program window's X id, or null once it has gone. */
export async function windowId() {
  const r = await run('xdotool', ['search', '--name', TITLE], { allowFail: true });
  return r.ok ? r.stdout.trim().split('\n')[0] || null : null;
}

/** Starts openbox (close requests need a window manager); resolves with its stop function. */
export async function startWindowManager() {
  const child = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await until(async () => (await run('wmctrl', ['-m'], { allowFail: true })).ok, 10000, 'openbox starts');
  return async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    for (let i = 0; i < 30 && child.exitCode === null && child.signalCode === null; i++) await sleep(100);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  };
}

/** Asks the window manager to close the program's window. */
export async function requestClose() {
  const id = await windowId();
  if (id) await run('wmctrl', ['-i', '-c', id]);
}

/** Waits until the workspace restore has ended: the settings button is enabled. */
export function restoreEnded(driver, ms = 15000) {
  return until(
    () => driver.executeScript('const b = document.querySelector(".sidebar-btn[title=\\"Настройки\\"]"); return !!b && !b.disabled'),
    ms,
    'the restore ends',
  );
}

/** Writes a workspace file into the application-data folder. */
export function writeWorkspace(appData, snapshot) {
  const dir = path.join(appData, 'QuillbrambleOrv');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'session.json'), JSON.stringify(snapshot, null, 2));
  return path.join(dir, 'session.json');
}

export function workspacePath(appData) {
  return path.join(appData, 'QuillbrambleOrv', 'session.json');
}

/** Screen position of the page's top left corner (the window's client area). */
export async function pageOrigin() {
  const id = await windowId();
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
  const v = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y) };
}

/** Real X pointer events: a press at `from`, moves through `path`, a release (page coordinates). */
export async function dragWithMouse(from, path) {
  const o = await pageOrigin();
  const at = (p) => [String(Math.round(o.x + p.x)), String(Math.round(o.y + p.y))];
  await run('xdotool', ['mousemove', ...at(from)]);
  await sleep(80);
  await run('xdotool', ['mousedown', '1']);
  for (const p of path) {
    await run('xdotool', ['mousemove', ...at(p)]);
    await sleep(60);
  }
  await run('xdotool', ['mouseup', '1']);
  await sleep(60);
}
