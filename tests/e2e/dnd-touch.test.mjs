// Touch gestures in Debian's Chromium with touch emulation (WebKitWebDriver
// has no touch input): reordering by press-and-hold in sort mode, and swipes
// between tabs on the narrow layout. The page is the program's own build;
// the host is answered by a stand-in on real files in a temporary folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { buildDir } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, '../../web/package.json'))('playwright-core');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

/** Serves the built page on loopback. */
function servePage(dist) {
  const server = createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dist, rel);
    if (!file.startsWith(dist + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** The host's file commands on real files, answered as the program answers them. */
function fileHost(root) {
  const appData = path.join(root, 'appdata');
  const osError = (e) => `${e.message.replace(/^[A-Z]+: /, '').replace(/, .*$/, '')} (os error ${Math.abs(e.errno ?? 0)})`;
  return (name, args) => {
    switch (name) {
      case 'get_app_data_path':
        return appData;
      case 'get_temp_path':
        return path.join(root, 'tmp') + '/';
      case 'read_file':
        try {
          return { success: true, content: readFileSync(args.filePath, 'utf8'), error: null };
        } catch (e) {
          return { success: false, content: null, error: osError(e) };
        }
      case 'write_file':
        try {
          writeFileSync(args.filePath, args.content);
          return { success: true, error: null };
        } catch (e) {
          return { success: false, error: osError(e) };
        }
      case 'mkdir':
        mkdirSync(args.dirPath, { recursive: true });
        return { success: true, error: null };
      case 'file_exists':
        return existsSync(args.filePath);
      default:
        // Window, hot-key and password commands: nothing to do in a browser.
        return null;
    }
  };
}

const INIT = `
  window.orvHost = {
    async invoke(name, args) {
      const r = await window.__orvInvoke(name, args ?? {});
      if (r.error !== undefined) throw r.error;
      return r.value;
    },
    async listen() { return () => {}; },
  };`;

describe('touch gestures in Chromium', () => {
  let server;
  let browser;
  let root;
  before(async () => {
    server = await servePage(path.join(buildDir(), 'web', 'dist'));
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  /** A page on a fresh workspace whose task tabs open the given files. */
  async function openPage(files, width = 400) {
    root = mkdtempSync(path.join(tmpdir(), 'orv-touch-'));
    const docs = path.join(root, 'docs');
    mkdirSync(docs, { recursive: true });
    const leftTabs = Object.entries(files).map(([name, content], i) => {
      writeFileSync(path.join(docs, name), content);
      return { id: `L${i + 1}`, path: path.join(docs, name), title: name, isModified: false, scrollPosition: 0, type: 'todo' };
    });
    const sessionDir = path.join(root, 'appdata', 'QuillbrambleOrv');
    mkdirSync(sessionDir, { recursive: true });
    writeFileSync(path.join(sessionDir, 'session.json'), JSON.stringify({ leftTabs, rightTabs: [], activeLeftTab: 'L1', activeRightTab: null, tasks: {}, notes: {} }));
    const context = await browser.newContext({ viewport: { width, height: 700 }, hasTouch: true, isMobile: true });
    const host = fileHost(root);
    await context.exposeFunction('__orvInvoke', (name, args) => {
      try {
        return { value: host(name, args) ?? null };
      } catch (e) {
        return { error: String(e) };
      }
    });
    await context.addInitScript(INIT);
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForSelector('.task-list .task-row');
    const cdp = await context.newCDPSession(page);
    return { page, cdp, context };
  }

  const touch = (cdp, type, x, y) =>
    cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });

  async function centre(page, css, fy = 0.5) {
    const box = await page.locator(css).first().boundingBox();
    return { x: box.x + Math.min(box.width / 2, 40), y: box.y + box.height * fy };
  }

  const texts = (page) => page.$$eval('.task-list .task-row .task-description', (els) => els.map((e) => e.textContent));
  const activeTab = (page) => page.$eval('.tab.active .tab-title', (e) => e.textContent);

  async function enterSortMode(page) {
    await page.click('.tab.active', { button: 'right' });
    await page.click('.menu-item:text-is("Сортировка…")');
    await page.waitForSelector('.app-root.sort-mode');
  }

  test('in sort mode a touch held 350 ms, moved over another row and lifted in its lower half places the task after it', async (t) => {
    const { page, cdp, context } = await openPage({ 'a.txt': 'one\ntwo\nthree\n' });
    t.after(() => context.close().then(() => rmSync(root, { recursive: true, force: true })));
    await enterSortMode(page);
    const from = await centre(page, '.task-list .task-row:nth-child(1)');
    await touch(cdp, 'touchStart', from.x, from.y);
    await sleep(500);
    assert.equal(await page.textContent('.drag-ghost'), 'Задача');
    const to = await centre(page, '.task-list .task-row:nth-child(3)', 0.8);
    await touch(cdp, 'touchMove', to.x, (from.y + to.y) / 2);
    await touch(cdp, 'touchMove', to.x, to.y);
    assert.deepEqual(await page.$$eval('.drop-line-bottom .task-description', (e) => e.map((x) => x.textContent)), ['three']);
    await touch(cdp, 'touchEnd');
    await page.waitForFunction(() => !document.querySelector('.drag-ghost'));
    assert.deepEqual(await texts(page), ['two', 'three', 'one']);
    assert.equal(await page.$$eval('.drop-line-top, .drop-line-bottom', (e) => e.length), 0);
  });

  test('a finger that moves before 350 ms scrolls and never drags; outside sort mode a hold does not drag; a cancelled touch drops nothing', async (t) => {
    const { page, cdp, context } = await openPage({ 'a.txt': 'one\ntwo\nthree\n' });
    t.after(() => context.close().then(() => rmSync(root, { recursive: true, force: true })));
    const from = await centre(page, '.task-list .task-row:nth-child(1)');
    const to = await centre(page, '.task-list .task-row:nth-child(3)', 0.8);

    await touch(cdp, 'touchStart', from.x, from.y);
    await sleep(450);
    assert.equal(await page.$('.drag-ghost'), null, 'no drag outside sort mode');
    await touch(cdp, 'touchEnd');
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);

    await enterSortMode(page);
    await touch(cdp, 'touchStart', from.x, from.y);
    await sleep(100);
    await touch(cdp, 'touchMove', from.x, from.y + 20);
    await sleep(400);
    await touch(cdp, 'touchMove', to.x, to.y);
    assert.equal(await page.$('.drag-ghost'), null);
    await touch(cdp, 'touchEnd');
    assert.deepEqual(await texts(page), ['one', 'two', 'three']);

    // A drag whose touch the system cancels ends without a drop.
    await touch(cdp, 'touchStart', from.x, from.y);
    await sleep(500);
    assert.equal(await page.textContent('.drag-ghost'), 'Задача');
    await touch(cdp, 'touchMove', to.x, to.y);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
    await page.waitForFunction(() => !document.querySelector('.drag-ghost'));
    assert.equal(await page.$$eval('.drop-line-top, .drop-line-bottom', (e) => e.length), 0);
    assert.deepEqual(await texts(page), ['one', 'two', 'three']);
  });

  test('swipes on the narrow layout switch tabs, wrapping round, and short or slow or field-started ones do not', async (t) => {
    const { page, cdp, context } = await openPage({ 'a.txt': 'alpha\n', 'b.txt': 'beta\n', 'c.txt': 'gamma\n' });
    t.after(() => context.close().then(() => rmSync(root, { recursive: true, force: true })));
    const body = await centre(page, '.panel-body', 0.6);
    const swipe = async (dx, dy, ms = 150, start = body) => {
      await touch(cdp, 'touchStart', start.x + 150, start.y);
      await sleep(ms / 2);
      await touch(cdp, 'touchMove', start.x + 150 + dx / 2, start.y + dy / 2);
      await sleep(ms / 2);
      await touch(cdp, 'touchMove', start.x + 150 + dx, start.y + dy);
      await touch(cdp, 'touchEnd');
      await sleep(50);
    };
    // Every slide class the panel body takes (each lasts one short animation).
    await page.evaluate(() => {
      window.__slides = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const m = /slide-(left|right)/.exec(r.target.className);
          if (r.target.classList.contains('panel-body') && m) window.__slides.push(m[0]);
        }
      }).observe(document.body, { attributes: true, attributeFilter: ['class'], subtree: true });
    });
    const slides = () => page.evaluate(() => window.__slides.splice(0));
    assert.equal(await activeTab(page), 'a.txt');
    await swipe(-59, 0);
    assert.equal(await activeTab(page), 'a.txt');
    await swipe(-80, 20);
    assert.equal(await activeTab(page), 'b.txt');
    assert.deepEqual(await slides(), ['slide-right']);
    await page.waitForFunction(() => !document.querySelector('.panel-body').className.includes('slide-'));
    await swipe(-80, 20);
    await swipe(-80, 20);
    assert.equal(await activeTab(page), 'a.txt', 'the last tab is followed by the first');
    await swipe(80, -10);
    assert.equal(await activeTab(page), 'c.txt');
    assert.deepEqual(await slides(), ['slide-right', 'slide-right', 'slide-left']);
    await swipe(-80, 0, 700);
    assert.equal(await activeTab(page), 'c.txt', 'a slow swipe');
    const field = await page.$('.panel-body input[type="text"], .panel-body textarea');
    const box = await field.boundingBox();
    await swipe(-80, 0, 150, { x: box.x + 5 - 150, y: box.y + box.height / 2 });
    assert.equal(await activeTab(page), 'c.txt', 'a swipe from a text field');
    await enterSortMode(page);
    await swipe(-80, 0);
    assert.equal(await activeTab(page), 'c.txt', 'no swipes in sort mode');
  });
});
