// Helpers of the frame's end-to-end tests: a program per test with its own
// application-data folder, polling, and page queries.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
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
