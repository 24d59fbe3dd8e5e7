// Helpers of the notes, tab bar and browser end-to-end tests: real mouse
// input through xdotool, native dialogs answered by keyboard, the web view's
// prompt answered through WebDriver, and real WebDAV servers on loopback.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { freePort } from './harness.mjs';
import { page, until } from './frame-support.mjs';
import { DEFAULT_SETTINGS } from './settings.mjs';

export const xdo = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();

// The program window's client area on the screen.
async function windowOrigin() {
  const id = xdo('search', '--name', '^Quillbramble Orv$').split('\n')[0];
  const info = execFileSync('xwininfo', ['-id', id]).toString();
  const num = (label) => Number(new RegExp(label + ':\\s+(-?\\d+)').exec(info)[1]);
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
}

/** The centre of the element matching `selector` (the index-th one; offset from its top left if given). */
export async function pointOf(driver, selector, { index = 0, offset = null } = {}) {
  const r = await page(
    driver,
    `(sel, i) => { const el = document.querySelectorAll(sel)[i]; if (!el) return null;
       const b = el.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; }`,
    selector,
    index,
  );
  assert.ok(r, `no element ${selector} #${index}`);
  return offset ? { x: r.x + offset.x, y: r.y + offset.y } : { x: r.x + r.w / 2, y: r.y + r.h / 2 };
}

/** Moves the real pointer to page coordinates. */
export async function moveTo(p) {
  const o = await windowOrigin();
  xdo('mousemove', Math.round(o.x + p.x), Math.round(o.y + p.y));
  await sleep(80);
}

/** A real click (button 1, or 3 for the context menu) at page coordinates. */
export async function clickAt(p, button = 1) {
  await moveTo(p);
  xdo('click', button);
  await sleep(80);
}

export async function clickOn(driver, selector, { button = 1, index = 0 } = {}) {
  await clickAt(await pointOf(driver, selector, { index }), button);
}

/** Presses the primary button at `from`, moves through `path` and releases. */
export async function dragThrough(from, points) {
  await moveTo(from);
  xdo('mousedown', 1);
  await sleep(80);
  for (const p of points) await moveTo(p);
  xdo('mouseup', 1);
  await sleep(120);
}

/** Clicks the visible element whose text is exactly `text` (inside `scope`). */
export async function clickText(driver, scope, text, button = 1) {
  const found = await page(
    driver,
    `(scope, text) => { const els = [...document.querySelectorAll(scope)];
       const el = els.find((e) => e.textContent === text); if (!el) return null;
       const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; }`,
    scope,
    text,
  );
  assert.ok(found, `no ${scope} reading ${text}`);
  await clickAt(found, button);
}

/**
 * Opens an element's context menu with a real right click, once more if the
 * first press was lost (X events right after a native dialog or prompt may
 * reach the window before it has the pointer again).
 */
export async function openMenu(driver, selector, menu) {
  for (let i = 0; i < 3; i++) {
    await clickOn(driver, selector, { button: 3 });
    const shown = await until(async () => (await texts(driver, menu)).length === 1, 2000, menu).catch(() => false);
    if (shown) return;
  }
  assert.fail(`${menu} did not open`);
}

/**
 * Finds the native window titled `title`, focuses it and sends keys; sends
 * them again while the window stays open (a dialog that has only just mapped
 * can miss the first keys). The keys must give the same result when repeated.
 */
export async function answerDialog(title, ...keys) {
  let id = '';
  for (let i = 0; i < 100 && !id; i++) {
    try {
      id = xdo('search', '--name', `^${title}$`).split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  assert.ok(id, `no window titled ${title}`);
  const closed = () => {
    try {
      xdo('search', '--name', `^${title}$`);
      return false;
    } catch {
      return true;
    }
  };
  for (let attempt = 0; attempt < 3; attempt++) {
    await sleep(attempt === 0 ? 500 : 1000); // let the dialog map and take its default focus
    try {
      xdo('windowfocus', '--sync', id);
    } catch {
      if (closed()) return;
    }
    for (const k of keys) {
      if (k.type) xdo('type', '--delay', '5', k.type);
      else xdo('key', k);
      await sleep(150);
    }
    if (await until(closed, 7000, `the window ${title} to close`).then(() => true, () => false)) return;
  }
  assert.fail(`the window ${title} did not close`);
}

/** Answers the web view's prompt through WebDriver. */
export async function answerPrompt(driver, text) {
  const alert = await driver.wait(() => driver.switchTo().alert().catch(() => null), 5000, 'no prompt');
  const shown = await alert.getText();
  if (text === null) await alert.dismiss();
  else {
    await alert.sendKeys(text);
    await alert.accept();
  }
  return shown;
}


/**
 * Writes the workspace file the program restores at start; its settings are
 * the defaults with the given ones over them, auto-refresh off so that only
 * the test starts synchronisations.
 */
export function writeWorkspace(appData, snapshot) {
  const dir = path.join(appData, 'QuillbrambleOrv');
  mkdirSync(dir, { recursive: true });
  const settings = { ...DEFAULT_SETTINGS, ...(snapshot.settings ?? {}) };
  writeFileSync(path.join(dir, 'session.json'), JSON.stringify({ ...snapshot, settings }, null, 2));
}

/** Texts of the elements matching `selector`. */
export function texts(driver, selector) {
  return page(driver, '(sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent)', selector);
}

// ---- WebDAV servers ----

function asService(dir) {
  // Apache drops to www-data when run as root; its files must be that user's.
  if (process.getuid?.() !== 0) return;
  const ids = execFileSync('id', ['-u', 'www-data']).toString().trim();
  const gid = execFileSync('id', ['-g', 'www-data']).toString().trim();
  const walk = (p) => {
    chownSync(p, Number(ids), Number(gid));
    if (statSync(p).isDirectory()) for (const e of readdirSync(p)) walk(path.join(p, e));
  };
  walk(dir);
}

async function answersHttp(port) {
  try {
    await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(1000) });
    return true;
  } catch {
    return false;
  }
}

/**
 * Starts a WebDAV server on loopback: kind "rclone" (at the root) or
 * "apache" (mod_dav_fs below `mount`). Returns { url, dataDir, stop() }:
 * dataDir is the folder the URL names.
 */
export async function startDav(kind, { user = 'u', pass = 'p', mount = '/dav/' } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), `orv-e2e-${kind}-`));
  const port = await freePort();
  const www = path.join(dir, 'www');
  let dataDir = www;
  let args;
  let cmd;
  let url = `http://127.0.0.1:${port}/`;
  mkdirSync(www, { recursive: true });
  if (kind === 'rclone') {
    writeFileSync(path.join(dir, 'rclone.conf'), '');
    cmd = 'rclone';
    args = ['serve', 'webdav', www, '--config', path.join(dir, 'rclone.conf'), '--cache-dir', path.join(dir, 'cache'),
      '--addr', `127.0.0.1:${port}`, '--user', user, '--pass', pass];
  } else {
    dataDir = path.join(www, mount.replace(/^\/|\/$/g, ''));
    url = `http://127.0.0.1:${port}${mount}`;
    mkdirSync(dataDir, { recursive: true });
    mkdirSync(path.join(dir, 'run'));
    mkdirSync(path.join(dir, 'davlock'));
    chmodSync(dir, 0o755); // the server's own user walks through it
    execFileSync('htpasswd', ['-b', '-c', path.join(dir, 'htpasswd'), user, pass], { stdio: 'ignore' });
    const mods = '/usr/lib/apache2/modules/';
    const root = process.getuid?.() === 0;
    const conf = [
      `ServerRoot "${dir}"`,
      `Listen 127.0.0.1:${port}`,
      'ServerName 127.0.0.1',
      `PidFile "${dir}/run/apache.pid"`,
      `DefaultRuntimeDir "${dir}/run"`,
      `Mutex file:${dir}/run default`,
      `ErrorLog "${dir}/apache-error.log"`,
      'LogLevel warn',
      ...['mpm_event', 'authn_core', 'authn_file', 'authz_core', 'authz_user', 'auth_basic', 'dav', 'dav_fs'].map(
        (m) => `LoadModule ${m}_module ${mods}mod_${m}.so`,
      ),
      ...(root ? ['User www-data', 'Group www-data'] : []),
      'StartServers 1', 'ServerLimit 2', 'ThreadsPerChild 8', 'MaxRequestWorkers 16',
      'MinSpareThreads 1', 'MaxSpareThreads 16',
      `DavLockDB "${dir}/davlock/lockdb"`,
      `DocumentRoot "${www}"`,
      `<Directory "${dataDir}">`, '  DAV On', '  AuthType Basic', '  AuthName "orv"',
      `  AuthUserFile "${dir}/htpasswd"`, '  Require valid-user', '</Directory>',
    ].join('\n');
    writeFileSync(path.join(dir, 'apache.conf'), conf + '\n');
    asService(path.join(dir, 'davlock'));
    asService(www);
    cmd = 'apache2';
    args = ['-f', path.join(dir, 'apache.conf'), '-DFOREGROUND'];
  }
  const child = spawn(cmd, args, { stdio: 'ignore' });
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      for (let i = 0; i < 50 && child.exitCode === null; i++) await sleep(100);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await until(async () => child.exitCode === null && (await answersHttp(port)), 20000, `${kind} to answer`);
  } catch (e) {
    await stop();
    throw e;
  }
  return { url, dataDir, user, pass, stop, owned: (p) => asService(p) };
}
