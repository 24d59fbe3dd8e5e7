// Helpers of the drag-and-drop and settings end-to-end tests: a program
// started on a prepared workspace, and the mouse moved with real X events.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeDataHome, page, run, startProgram, until } from './frame-support.mjs';

export { page, run, until };

/**
 * Starts the program on a fresh data folder whose workspace file opens the
 * given tabs. `files` maps names to contents, written into the folder;
 * tabs name their file by `file`.
 */
export async function startOnWorkspace({ files = {}, leftTabs = [], rightTabs = [], settings } = {}) {
  const data = makeDataHome('orv-e2e-dnd-');
  const docs = path.join(data.home, 'docs');
  mkdirSync(docs, { recursive: true });
  const paths = {};
  for (const [name, content] of Object.entries(files)) {
    paths[name] = path.join(docs, name);
    writeFileSync(paths[name], content);
  }
  const tab = (type) => (t) => ({
    id: t.id,
    path: t.file ? paths[t.file] : null,
    title: t.file ?? t.title ?? 'Новый',
    isModified: false,
    scrollPosition: 0,
    type,
  });
  const session = {
    leftTabs: leftTabs.map(tab('todo')),
    rightTabs: rightTabs.map(tab('notes')),
    activeLeftTab: leftTabs[0]?.id ?? null,
    activeRightTab: rightTabs[0]?.id ?? null,
    splitterPosition: 0.5,
    filters: [],
    searchQuery: '',
    tasks: {},
    notes: {},
    ...(settings ? { settings } : {}),
    calendar: { open: false, selectedDate: null, view: 'month' },
    windowState: null,
  };
  const sessionPath = path.join(data.appData, 'QuillbrambleOrv', 'session.json');
  mkdirSync(path.dirname(sessionPath), { recursive: true });
  writeFileSync(sessionPath, JSON.stringify(session));
  const app = await startProgram(data.home);
  const mouse = await Mouse.calibrate(app.driver);
  return { app, data, paths, sessionPath, mouse };
}

async function windowId() {
  const r = await until(async () => {
    const found = await run('xdotool', ['search', '--name', '^Quillbramble Orv$'], { allowFail: true });
    return found.ok && found.stdout.trim();
  }, 10000, 'the program window');
  return r.split('\n')[0];
}

/** The mouse, driven by real X events at page coordinates. */
export class Mouse {
  constructor(driver, dx, dy) {
    this.driver = driver;
    this.dx = dx;
    this.dy = dy;
  }

  /** Finds where the page's origin lies on the screen from one real move. */
  static async calibrate(driver) {
    const id = await windowId();
    await run('xdotool', ['windowactivate', id], { allowFail: true });
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
    const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
    await page(driver, `async () => {
      window.__lastMove = null;
      window.addEventListener('mousemove', (e) => { window.__lastMove = [e.screenX, e.screenY, e.clientX, e.clientY]; }, true);
    }`);
    const sx = Number(g.X) + 50;
    const sy = Number(g.Y) + 50;
    let seen;
    for (let i = 0; i < 5 && !seen; i++) {
      await run('xdotool', ['mousemove', String(sx + i), String(sy)]);
      seen = await until(() => page(driver, 'async () => window.__lastMove'), 3000, 'a mouse move').catch(() => null);
    }
    if (!seen) throw new Error('mouse moves do not reach the page');
    const [screenX, screenY, clientX, clientY] = seen;
    return new Mouse(driver, screenX - clientX, screenY - clientY);
  }

  /**
   * Moves the pointer and waits until the page has seen a move to that very
   * point: the web view coalesces moves and, on a busy machine, takes a
   * while to pass them on, so an unconfirmed move is sent again.
   */
  async move(x, y) {
    const cx = Math.round(x);
    const cy = Math.round(y);
    for (let attempt = 0; attempt < 6; attempt++) {
      if (attempt > 0) await run('xdotool', ['mousemove', String(cx + this.dx + 1), String(cy + this.dy)]);
      await run('xdotool', ['mousemove', String(cx + this.dx), String(cy + this.dy)]);
      const seen = await until(
        () => page(this.driver, `async (x, y) => { const m = window.__lastMove; return !!m && m[2] === x && m[3] === y; }`, cx, cy),
        1500,
        'the move',
      ).catch(() => false);
      if (seen) return;
    }
    throw new Error(`the page never saw the pointer at ${cx},${cy}`);
  }

  async down() {
    await run('xdotool', ['mousedown', '1']);
    await sleep(60);
  }

  async up() {
    await run('xdotool', ['mouseup', '1']);
    await sleep(100);
  }

  /** Presses at `from`, moves in steps to `to` and holds there (call up() to drop). */
  async dragTo(from, to, steps = 6) {
    await this.move(from.x, from.y);
    await this.down();
    for (let i = 1; i <= steps; i++) {
      await this.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    }
  }
}

/** A point inside the first element matching css: fraction fy of its height down from the top. */
export async function pointIn(driver, css, fy = 0.5) {
  const p = await page(
    driver,
    `async (css, fy) => {
      const el = document.querySelector(css);
      if (!el) return null;
      el.scrollIntoView({ block: 'nearest' });
      const r = el.getBoundingClientRect();
      return { x: r.left + Math.min(r.width / 2, 40), y: r.top + r.height * fy };
    }`,
    css,
    fy,
  );
  if (!p) throw new Error(`nothing matches ${css}`);
  return p;
}

/** The descriptions of the task rows shown, in order. */
export function taskTexts(driver) {
  return page(driver, `async () => [...document.querySelectorAll('.task-list .task-row .task-description')].map((e) => e.textContent)`);
}

export function noteTexts(driver) {
  return page(driver, `async () => [...document.querySelectorAll('.note-card .note-content')].map((e) => e.textContent)`);
}

/** Presses the side bar's sync button (local mode: modified files are written). */
export async function syncNow(driver) {
  await page(driver, `async () => document.querySelector('.sidebar-btn[title="Синхронизировать"]').click()`);
}

/** Waits until the file's text satisfies check; returns the text. */
export function fileWhere(file, check, what) {
  return until(() => {
    const text = readFileSync(file, 'utf8');
    return check(text) && text;
  }, 10000, what);
}

/** The task descriptions of a todo.txt text, without dates and key:value words. */
export function descriptions(text) {
  return text
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l) => l.replace(/^(\d{4}-\d\d-\d\d )+/, '').replace(/ \S+:\S+/g, ''));
}
