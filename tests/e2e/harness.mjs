// Drives the real program through Debian's WebKitWebDriver: starts the
// driver on a free loopback port, opens a session whose browser is the
// automation build of the program, runs script in the page and cleans up
// within bounded time. Shared by every end-to-end test.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

import { freePort } from '../../web/store/test/davServer.mjs';

export { freePort };

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

export const DRIVER = process.env.ORV_WEBDRIVER || '/usr/bin/WebKitWebDriver';

// The build folder: ORV_BUILD_DIR (set by tests/e2e/run) or build/.
export function buildDir() {
  return path.resolve(process.env.ORV_BUILD_DIR || path.join(root, 'build'));
}

export function automationBinary() {
  return path.join(buildDir(), 'quillbramble-orv-automation');
}

// Resolves with the promise's value, or rejects after ms milliseconds.
export function within(ms, promise, what = 'operation') {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// Every process below pid (children first), read from /proc.
export function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(ppid)) parents.set(ppid, []);
      parents.get(ppid).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const child of parents.get(p) || []) {
      walk(child);
      out.push(child);
    }
  };
  walk(pid);
  return out;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function killTree(pid) {
  const pids = [...descendants(pid), pid];
  for (const p of pids) {
    try {
      process.kill(p, 'SIGTERM');
    } catch {
      // already gone
    }
  }
  for (let i = 0; i < 30 && pids.some(alive); i++) await sleep(100);
  for (const p of pids.filter(alive)) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

async function waitForDriver(url, child) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start within 10 s');
}

// Starts the driver and a session with the program. Returns
// { driver, close() }; close() is bounded and kills what remains by PID.
export async function launch({ binary = automationBinary(), args = [] } = {}) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const log = [];
  const child = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => log.push(String(d)));
  child.stderr.on('data', (d) => log.push(String(d)));
  const cleanup = () => killTree(child.pid);
  try {
    await waitForDriver(url, child);
    const executor = new http.Executor(new http.HttpClient(url));
    const capabilities = new webdriver.Capabilities({
      'webkitgtk:browserOptions': { binary, args },
    });
    const driver = webdriver.WebDriver.createSession(executor, capabilities);
    await within(30000, driver.getSession(), 'starting a session');
    return {
      driver,
      log,
      pid: child.pid, // WebKitWebDriver's: the program and its web processes are below it
      async close() {
        try {
          await within(10000, driver.quit(), 'ending the session');
        } catch {
          // killed below
        }
        await cleanup();
      },
    };
  } catch (e) {
    await cleanup();
    e.message += `\n--- WebKitWebDriver output ---\n${log.join('')}`;
    throw e;
  }
}

// Waits until the page has loaded and mounted its root.
export async function waitForPage(driver, ms = 15000) {
  await driver.wait(
    () => driver.executeScript('return document.readyState === "complete" && !!document.getElementById("app")'),
    ms,
    'the page did not load',
  );
}

// Runs async page script: `body` is the text of a function (args...) ->
// Promise; resolves with its value or rejects with its error.
export async function runAsync(driver, body, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve().then(() => (${body})(...args)).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error), type: typeof error }));`,
    ...args,
  );
  return result;
}

// Calls a host command from the page: { ok, value } or { ok: false, error, type }.
export function invoke(driver, name, args) {
  return runAsync(driver, '(name, args) => window.orvHost.invoke(name, args)', name, args ?? {});
}

// For the enclosing describe: a fresh temporary folder named from `prefix`
// and one program with its page loaded, both handed to install(app, dir)
// before the first test and removed after the last.
export function programPerSuite(prefix, install) {
  let app;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), prefix));
    app = await launch();
    install(app, dir);
    await waitForPage(app.driver);
  });
  after(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });
}
