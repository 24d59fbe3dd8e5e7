// Splitter drag and theme switch in the real window (see run).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { runAsync } from '../../tests/e2e/harness.mjs';
import { restoreEnded, startProgram, until } from '../../tests/e2e/frame-support.mjs';
import { luminance, openScreen } from '../../tests/e2e/screen.mjs';

const APP_ID = 'com.quillbramble.orv';

// A small deterministic generator of varied task lines.
let seed = 20240502;
const rand = () => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return seed / 0x100000000;
};
const pick = (xs) => xs[Math.floor(rand() * xs.length)];
const pad = (n) => String(n).padStart(2, '0');
const date = () => `20${pad(20 + Math.floor(rand() * 6))}-${pad(1 + Math.floor(rand() * 12))}-${pad(1 + Math.floor(rand() * 28))}`;
const stamp = () => `${date()}-${pad(Math.floor(rand() * 24))}:${pad(Math.floor(rand() * 60))}:${pad(Math.floor(rand() * 60))}`;
const WORDS = ['call', 'mum', 'buy', 'milk', 'review', 'report', 'позвонить', 'маме', 'fix', 'bug', 'in', 'the', 'parser', 'plan', 'trip'];
function todoFile(lines, fileNo) {
  const out = [];
  for (let i = 0; i < lines; i++) {
    const parts = [];
    if (rand() < 0.3) parts.push('x', date());
    if (rand() < 0.4) parts.push(`(${pick(['A', 'B', 'C'])})`);
    if (rand() < 0.8) parts.push(date());
    parts.push(Array.from({ length: 2 + Math.floor(rand() * 6) }, () => pick(WORDS)).join(' '));
    if (rand() < 0.6) parts.push('+' + pick(['work', 'home', 'проект', 'garden']));
    if (rand() < 0.5) parts.push('@' + pick(['phone', 'pc', 'office']));
    if (rand() < 0.4) parts.push('due:' + date());
    if (rand() < 0.7) parts.push('mod:' + stamp());
    parts.push('id:' + (20240000000000000 + fileNo * 100000 + i));
    out.push(parts.join(' '));
  }
  return out.join('\n') + '\n';
}

const SETTINGS = {
  showTodoPanel: true, showNotesPanel: true, autoRefreshEnabled: false, autoRefreshDelay: 10,
  todoFilePath: 'todo.txt', notesFilePath: 'notes.txt', hotkeyTaskInsert: 'Ctrl+Shift+Alt+C',
  hotkeyNoteInsert: 'Ctrl+Shift+Alt+V', confirmDelete: true, webdavUrl: '', webdavUser: '', webdavPass: '',
  webdavAllowInvalidCerts: false, trashRetentionDays: 30, fontSize: 13, alwaysOnTop: false, theme: 'light',
};

/** A data folder whose workspace opens `files` task files of `tasks` tasks each. */
function workspace(files, tasks, settings = SETTINGS) {
  const home = mkdtempSync(path.join(tmpdir(), 'orv-bench-frame-'));
  const appData = path.join(home, APP_ID);
  mkdirSync(path.join(appData, 'QuillbrambleOrv'), { recursive: true });
  const leftTabs = [];
  for (let f = 0; f < files; f++) {
    const p = path.join(home, `todo-${f}.txt`);
    writeFileSync(p, todoFile(tasks, f));
    leftTabs.push({ id: `tab-${f}`, path: p, title: `todo-${f}.txt`, isModified: false, scrollPosition: 0, type: 'todo' });
  }
  writeFileSync(
    path.join(appData, 'QuillbrambleOrv', 'session.json'),
    JSON.stringify({
      leftTabs, rightTabs: [], activeLeftTab: 'tab-0', activeRightTab: null, splitterPosition: 0.5,
      filters: [], searchQuery: '', tasks: {}, notes: {}, settings,
      calendar: { open: false, selectedDate: null, view: 'month' }, windowState: null,
    }),
  );
  return { home, remove: () => rmSync(home, { recursive: true, force: true }) };
}

async function inPage(driver, body, ...args) {
  const r = await runAsync(driver, body, ...args);
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

const verdict = (ok) => (ok ? 'met' : 'NOT MET');
const progress = (text) => process.stderr.write(`[bench] ${text}\n`);

async function open(files, tasks) {
  const ws = workspace(files, tasks);
  progress(`workspace of ${files} x ${tasks} tasks written`);
  const app = await startProgram(ws.home);
  progress('program started');
  await app.driver.manage().setTimeouts({ script: 600000 });
  await restoreEnded(app.driver, 120000);
  await until(
    // The list is windowed: its counter tells that the file is read, a row that it is shown.
    () =>
      app.driver
        .executeScript('const c = document.querySelector(".task-counter"); return [c ? Number(c.textContent.split(" из ")[1]) : 0, document.querySelectorAll(".task-list .task-row").length]')
        .then(([total, rows]) => total >= tasks * 0.5 && rows > 0),
    120000,
    'the task rows',
  );
  progress('rows shown');
  return { app, ws };
}

// Median and a high quantile of a list of numbers.
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p90: q(0.9), max: s[s.length - 1] };
};
const ms = (x) => `${x.toFixed(2)} ms`;

async function splitterBench() {
  const { app, ws } = await open(10, 10000);
  const { driver } = app;
  try {
    const rows = await driver.executeScript('return document.querySelectorAll(".task-list .task-row").length');
    progress('timing the hot-key commands');
    // One host round trip of the hot keys (sent after every published state before).
    const hotkeys = await inPage(driver, `async () => {
      const times = [];
      for (let i = 0; i < 30; i++) {
        const t0 = performance.now();
        await window.orvHost.invoke('set_hotkeys', { taskShortcut: 'Ctrl+Shift+Alt+C', noteShortcut: 'Ctrl+Shift+Alt+V' });
        await window.orvHost.invoke('set_always_on_top', { alwaysOnTop: false });
        times.push(performance.now() - t0);
      }
      return times;
    }`);
    // 60 moves 16 ms apart, as a mouse sends them (about a second): each
    // move's handling up to the next layout, and the frames drawn meanwhile;
    // then how long the page stays busy (until a 10 ms timer has run on time
    // for 2 s) with the longest stall meanwhile.
    progress('dragging');
    const drag = await inPage(driver, `async () => {
      const container = document.querySelector('.splitter-container');
      const rect = container.getBoundingClientRect();
      const pane = container.querySelector('.panel');
      const handle = container.querySelector('.splitter-handle');
      const settle = async () => { for (let i = 0; i < 3; i++) await Promise.resolve(); };
      const frames = [];
      let drawing = true;
      const count = (t) => { frames.push(t); if (drawing) requestAnimationFrame(count); };
      requestAnimationFrame(count);
      handle.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: rect.left + rect.width / 2 }));
      const moves = [];
      const start = performance.now();
      for (let i = 0; i < 60; i++) {
        const x = rect.left + rect.width * (0.3 + 0.4 * Math.abs(Math.sin(i / 15)));
        const t0 = performance.now();
        window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: rect.top + 50 }));
        await settle();
        void pane.offsetWidth;
        moves.push(performance.now() - t0);
        await new Promise((r) => setTimeout(r, 16));
      }
      window.dispatchEvent(new MouseEvent('mouseup', {}));
      const took = performance.now() - start;
      drawing = false;
      const gaps = frames.slice(1).map((t, i) => t - frames[i]);
      return { moves, gaps: gaps.length ? gaps : [took], took, frames: frames.length };
    }`);
    const m = stats(drag.moves);
    const g = stats(drag.gaps);
    console.log(`-- splitter drag, 10 files x 10,000 tasks (${rows} rows shown), 60 moves`);
    console.log(`per move: median ${ms(m.median)}, p90 ${ms(m.p90)}, max ${ms(m.max)} (target: median within 16 ms) ${verdict(m.median <= 16)}`);
    console.log(
      `the drag took ${ms(drag.took)} with ${drag.frames} frames drawn; frame gaps median ${ms(g.median)}, max ${ms(g.max)}`,
    );
    const idle = await inPage(driver, `async () => {
      const released = performance.now();
      let stall = 0;
      let calmSince = released;
      let busyUntil = released;
      let prev = released;
      while (performance.now() - calmSince < 2000 && performance.now() - released < 180000) {
        await new Promise((r) => setTimeout(r, 10));
        const now = performance.now();
        const lag = now - prev - 10;
        if (lag > 50) {
          calmSince = now;
          busyUntil = now;
        }
        stall = Math.max(stall, lag);
        prev = now;
      }
      return { busy: busyUntil - released, stall, calm: performance.now() - calmSince >= 2000 };
    }`);
    console.log(
      `after the release the page stays busy ${idle.calm ? '' : 'more than '}${(idle.busy / 1000).toFixed(1)} s; longest stall ${ms(idle.stall)}`,
    );
    // The floor: the same two pane widths set by hand.
    const floor = await inPage(driver, `async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const panes = document.querySelectorAll('.splitter-container > .panel');
      const floor = [];
      for (let i = 0; i < 60; i++) {
        const f = 0.3 + 0.4 * Math.abs(Math.sin(i / 15));
        const t0 = performance.now();
        panes[0].style.width = f * 100 + '%';
        panes[1].style.width = (1 - f) * 100 + '%';
        void panes[0].offsetWidth;
        floor.push(performance.now() - t0);
        await frame();
      }
      return floor;
    }`);
    const f = stats(floor);
    console.log(`plain-DOM floor (two widths set by hand): median ${ms(f.median)}; ratio ${(m.median / f.median).toFixed(2)}`);
    const h = stats(hotkeys);
    console.log(`set_hotkeys + set_always_on_top round trip: median ${ms(h.median)} (once per move if re-sent on every state)`);
  } finally {
    await app.close();
    ws.remove();
  }
}

async function themeBench() {
  const { app, ws } = await open(1, 10000);
  const { driver } = app;
  try {
    const rows = await driver.executeScript('return document.querySelectorAll(".task-list .task-row").length');
    await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
    await until(() => driver.executeScript('return !!document.querySelector(".theme-select")'), 10000, 'the settings dialog');
    // Each switch: choose the theme, save, and time from the click to the
    // first frame whose rows carry the new colours.
    const r = await inPage(driver, `async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const times = [];
      const row = document.querySelector('.task-list .task-row');
      for (let i = 0; i < 6; i++) {
        if (!document.querySelector('.theme-select')) {
          document.querySelector('.sidebar-btn[title="Настройки"]').click();
          for (let j = 0; j < 200 && !document.querySelector('.theme-select'); j++) await sleep(10);
        }
        const s = document.querySelector('.theme-select');
        const target = i % 2 === 0 ? 'dark' : 'light';
        s.value = target;
        s.dispatchEvent(new Event('change', { bubbles: true }));
        await sleep(100);
        const before = getComputedStyle(row).backgroundColor;
        const save = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Сохранить');
        await frame();
        const t0 = performance.now();
        save.click();
        let t;
        for (;;) {
          t = await frame();
          if (getComputedStyle(row).backgroundColor !== before) break;
        }
        times.push(t - t0);
        await sleep(1500);
      }
      // The same class change made by hand on the real root: what the engine
      // alone needs to restyle the panel's rows.
      const byHand = [];
      const root = document.querySelector('.app-root');
      for (let i = 0; i < 4; i++) {
        const before = getComputedStyle(row).backgroundColor;
        await frame();
        const t0 = performance.now();
        root.classList.toggle('theme-dark');
        root.classList.toggle('theme-light');
        let t;
        for (;;) {
          t = await frame();
          if (getComputedStyle(row).backgroundColor !== before) break;
        }
        byHand.push(t - t0);
        await sleep(300);
      }
      // The floor: 10,000 rows of the same classes built by hand, theme class toggled by hand.
      const holder = document.createElement('div');
      holder.className = 'app-root theme-light';
      holder.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:100%;overflow:auto;z-index:5000';
      for (let i = 0; i < 10000; i++) {
        const r = document.createElement('div');
        r.className = 'task-row';
        const d = document.createElement('span');
        d.className = 'task-description';
        d.textContent = 'task ' + i;
        r.appendChild(d);
        holder.appendChild(r);
      }
      document.body.appendChild(holder);
      await frame();
      const floor = [];
      const first = holder.firstChild;
      for (let i = 0; i < 6; i++) {
        const before = getComputedStyle(first).backgroundColor;
        await frame();
        const t0 = performance.now();
        holder.classList.toggle('theme-dark');
        holder.classList.toggle('theme-light');
        let t;
        for (;;) {
          t = await frame();
          if (getComputedStyle(first).backgroundColor !== before) break;
        }
        floor.push(t - t0);
        await sleep(300);
      }
      holder.remove();
      let frameGap = [];
      let last = await frame();
      for (let i = 0; i < 30; i++) { const t = await frame(); frameGap.push(t - last); last = t; }
      frameGap.sort((a, b) => a - b);
      return { times, byHand, floor, frame: frameGap[15] };
    }`);
    const t = stats(r.times);
    const f = stats(r.floor);
    console.log(`-- theme switch with ${rows} task rows, 6 switches`);
    console.log(
      `click to the first recoloured frame: median ${ms(t.median)}, max ${ms(t.max)} (target: within 2 frames, ${ms(2 * r.frame)}) ${verdict(t.median <= 2 * r.frame)}`,
    );
    console.log(`the root's class toggled by hand over the same rows: median ${ms(stats(r.byHand).median)}`);
    console.log(`plain-DOM floor (class toggled on 10,000 built rows): median ${ms(f.median)}; ratio ${(t.median / f.median).toFixed(2)}`);
  } finally {
    await app.close();
    ws.remove();
  }
}

// The start in the stored theme: the middle of the screen (where the centred
// window is) read from the frame buffer every 20 ms from before the start
// until the restore of a 10,000-task workspace has ended.
async function startThemeBench() {
  const out = [];
  for (const theme of ['dark', 'light']) {
    const ws = workspace(1, 10000, { ...SETTINGS, theme });
    const screen = openScreen();
    const frames = [];
    const t0 = Date.now();
    let sampling = true;
    const loop = (async () => {
      const w = 400;
      const h = 300;
      while (sampling) {
        frames.push({ t: Date.now() - t0, lum: luminance(screen.grab(screen.width / 2 - w / 2, screen.height / 2 - h / 2, w, h)) });
        await new Promise((r) => setTimeout(r, 20));
      }
    })();
    let app;
    try {
      app = await startProgram(ws.home);
      await restoreEnded(app.driver, 120000);
      await new Promise((r) => setTimeout(r, 500));
    } finally {
      sampling = false;
      await loop;
      await app?.close();
      screen.close();
      ws.remove();
    }
    const seen = frames.slice(Math.max(0, frames.findIndex((f) => f.lum > 0.02)));
    const wrong = seen.filter((f) => (theme === 'dark' ? f.lum > 0.5 : f.lum < 0.5));
    out.push(
      `start in the stored ${theme} theme: ${wrong.length} frames of the other theme among ${seen.length} seen from ${seen[0]?.t ?? '—'} ms ` +
        `to the restore's end (target: none) ${verdict(wrong.length === 0)}`,
    );
  }
  console.log('-- start with a 10,000-task workspace, the screen read every 20 ms');
  for (const line of out) console.log(line);
}

const which = process.argv[2] ?? 'all';
if (which === 'all' || which === 'start') await startThemeBench();
if (which === 'all' || which === 'splitter') await splitterBench();
if (which === 'all' || which === 'theme') await themeBench();
