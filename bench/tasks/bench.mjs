// Drives the real program (through the end-to-end harness) and prints the
// task panel's figures beside a plain-DOM floor built in the same page.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { descendants } from '../../tests/e2e/harness.mjs';
import { makeDataHome, page, setViewport, startProgram, until } from '../../tests/e2e/frame-support.mjs';
import { workspaceWithTaskFile } from '../../tests/e2e/tasks-support.mjs';

const dir = process.argv[2];
const files = [path.join(dir, 'a.txt'), path.join(dir, 'b.txt')];
const ROUNDS = Number(process.env.ROUNDS || 1);

// Shared page helpers, defined once per program.
const HELPERS = `async () => {
  const tick = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  const laidOut = () => document.body.offsetHeight + document.querySelector('.task-list').scrollHeight;
  // Time from the action to the DOM updated and laid out.
  window.__time = async (act, done = () => true) => {
    const t0 = performance.now();
    act();
    await tick();
    for (let i = 0; i < 100 && !done(); i++) await tick();
    laidOut();
    return performance.now() - t0;
  };
  window.__median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
  window.__tick = tick;
}`;

// The panel's own figures, one step per page call.
const PANEL_STEPS = [
  ['first', `async () => {
    const q = (s) => document.querySelector(s);
    window.__total = Number(q('.task-counter').textContent.split(' из ')[1]);
    return window.__time(() => q('.filter-chip-remove').click(), () => document.querySelector('.task-row'));
  }`],
  ['status', `async () => {
    const q = (s) => document.querySelector(s);
    const status = [];
    for (let i = 0; i < 3; i++) {
      const title = i % 2 === 0 ? 'Все' : 'Активные';
      status.push(await window.__time(() => q('.status-btn[title="' + title + '"]').click()));
    }
    window.__allRows = document.querySelectorAll('.task-row').length;
    return window.__median(status);
  }`],
  ['toggle', `async () => {
    const q = (s) => document.querySelector(s);
    const row = [...document.querySelectorAll('.task-row:not(.completed)')].find((r) => !r.querySelector('.tag-rec'));
    const id = row.getAttribute('data-drag-id');
    const box = () => q('.task-row[data-drag-id="' + id + '"] .task-checkbox');
    const toggles = [];
    for (let i = 0; i < 4; i++) {
      const want = i % 2 === 0 ? 'true' : 'false';
      toggles.push(await window.__time(() => box().click(), () => box().getAttribute('aria-checked') === want));
    }
    return window.__median(toggles);
  }`],
  ['keystroke', `async () => {
    const area = document.querySelector('.add-textarea');
    area.focus();
    const keys = [];
    for (let i = 0; i < 5; i++) {
      keys.push(await window.__time(() => {
        area.value += 'a';
        area.dispatchEvent(new InputEvent('input', { bubbles: true, data: 'a', inputType: 'insertText' }));
      }));
    }
    area.value = '';
    area.dispatchEvent(new InputEvent('input', { bubbles: true }));
    return window.__median(keys);
  }`],
  ['sort', `async () => {
    const q = (s) => document.querySelector(s);
    const pick = async (label) => {
      q('.sort-btn').click();
      await window.__tick();
      return [...document.querySelectorAll('.sort-menu .tag-option')].find((o) => o.textContent === label);
    };
    const sorts = [];
    for (const label of ['По алфавиту', 'По алфавиту', 'По файлу']) {
      const option = await pick(label);
      sorts.push(await window.__time(() => option.click()));
    }
    (await pick('По файлу')).click();
    await window.__tick();
    return window.__median(sorts);
  }`],
  ['switch', `async () => {
    const q = (s) => document.querySelector(s);
    const first = q('.task-row').getAttribute('data-drag-id');
    const switches = [];
    for (let i = 0; i < 2; i++) {
      const tab = i % 2 === 0 ? 'tab-b' : 'tab-1';
      switches.push(await window.__time(() => q('.tab-bar [data-tab-id="' + tab + '"]').click(),
        () => (q('.task-row').getAttribute('data-drag-id') === first) === (tab === 'tab-1')));
    }
    return window.__median(switches);
  }`],
];

// The same rows by hand, and the same minimal changes.
const FLOOR = `async () => {
  const q = (s) => document.querySelector(s);
  const time = window.__time, median = window.__median;
  const panel = q('.todo-panel-root');
  // The rows' content, read from the panel's own rows (not timed).
  const read = () => [...document.querySelectorAll('.task-row')].map((r) => ({
    completed: r.classList.contains('completed'),
    items: [...r.querySelectorAll('.task-display > *')].map((e) => [e.className, e.textContent, e.getAttribute('style') || '']),
  }));
  const dataA = read();
  q('.tab-bar [data-tab-id="tab-b"]').click();
  await window.__tick();
  const dataB = read();
  q('.tab-bar [data-tab-id="tab-1"]').click();
  await window.__tick();
  panel.style.display = 'none';
  const root = document.createElement('div');
  root.className = 'todo-panel-root';
  const area = document.createElement('textarea');
  area.className = 'add-textarea';
  const list = document.createElement('div');
  list.className = 'task-list';
  root.append(area, list);
  panel.parentNode.insertBefore(root, panel);
  const svg = () => document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  const build = (data) => data.map((d) => {
    const row = document.createElement('div');
    row.className = d.completed ? 'task-row completed' : 'task-row';
    const box = document.createElement('div');
    box.className = d.completed ? 'task-checkbox checked' : 'task-checkbox';
    box.setAttribute('role', 'checkbox');
    box.setAttribute('aria-checked', String(d.completed));
    if (d.completed) box.append(svg());
    const body = document.createElement('div');
    body.className = 'task-body';
    const display = document.createElement('div');
    display.className = 'task-display';
    for (const [cls, text, style] of d.items) {
      const s = document.createElement('span');
      s.className = cls;
      if (style) s.setAttribute('style', style);
      s.textContent = text;
      display.append(s);
    }
    body.append(display);
    const del = document.createElement('button');
    del.className = 'task-delete-btn';
    del.append(svg());
    row.append(box, body, del);
    row.__d = d;
    return row;
  });
  const out = {};
  let rowsA = [];
  out.first = await time(() => { rowsA = build(dataA); list.append(...rowsA); });
  // Toggle: the row's classes and mark.
  const row = rowsA.find((r) => !r.__d.completed);
  const toggles = [];
  for (let i = 0; i < 4; i++) {
    toggles.push(await time(() => {
      const on = !row.classList.contains('completed');
      row.classList.toggle('completed', on);
      const box = row.firstChild;
      box.classList.toggle('checked', on);
      box.setAttribute('aria-checked', String(on));
      if (on) box.append(svg()); else box.replaceChildren();
    }));
  }
  out.toggle = median(toggles);
  const keys = [];
  for (let i = 0; i < 5; i++) keys.push(await time(() => { area.value += 'a'; }));
  out.keystroke = median(keys);
  // Status: completed rows taken out and put back in place.
  const status = [];
  for (let i = 0; i < 3; i++) {
    status.push(await time(() => {
      if (i % 2 === 0) for (const r of rowsA) { if (r.__d.completed) r.remove(); }
      else list.append(...rowsA);
    }));
  }
  out.status = median(status);
  // Sort: the same rows put in a new order.
  const collator = new Intl.Collator();
  const text = (r) => r.querySelector('.task-description').textContent;
  const orders = [
    (a, b) => collator.compare(text(a), text(b)),
    (a, b) => -collator.compare(text(a), text(b)),
    null,
  ];
  const sorts = [];
  for (let i = 0; i < 3; i++) {
    const cmp = orders[i % 3];
    sorts.push(await time(() => list.append(...(cmp ? [...rowsA].sort(cmp) : rowsA))));
  }
  out.sort = median(sorts);
  // Switch: the other tab's rows in place of these (built once beforehand).
  const rowsB = build(dataB);
  const switches = [];
  for (let i = 0; i < 2; i++) switches.push(await time(() => list.replaceChildren(...(i % 2 === 0 ? rowsB : rowsA))));
  out.switch = median(switches);
  root.remove();
  panel.style.display = '';
  return { out, dataA };
}`;

// Builds the floor's rows in an empty page (for the memory figure).
const FLOOR_ROWS = `async (data) => {
  const list = document.createElement('div');
  list.className = 'task-list';
  document.querySelector('.app-root').append(list);
  for (const d of data) {
    const row = document.createElement('div');
    row.className = d.completed ? 'task-row completed' : 'task-row';
    const display = document.createElement('div');
    display.className = 'task-display';
    for (const [cls, text] of d.items) {
      const s = document.createElement('span');
      s.className = cls;
      s.textContent = text;
      display.append(s);
    }
    row.append(document.createElement('div'), display, document.createElement('button'));
    list.append(row);
  }
  document.body.offsetHeight;
  return list.childElementCount;
}`;

function webProcessKb() {
  let kb = 0;
  for (const pid of descendants(process.pid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kb;
}

async function settledKb() {
  await sleep(1500);
  return webProcessKb();
}

async function withProgram(session, fn) {
  const data = makeDataHome('orv-bench-tasks-');
  try {
    if (session) session(data.appData);
    const app = await startProgram(data.home);
    try {
      await setViewport(app.driver, 1200, 800);
      await app.driver.manage().setTimeouts({ script: 300000 });
      await page(app.driver, HELPERS);
      return await fn(app.driver);
    } finally {
      await app.close();
    }
  } finally {
    data.remove();
  }
}

// A workspace with two task tabs, the first shown under a filter that matches nothing.
function twoTabs(appData) {
  workspaceWithTaskFile(appData, files[0], { filters: ['+nomatch'] });
  const file = path.join(appData, 'QuillbrambleOrv', 'session.json');
  const s = JSON.parse(readFileSync(file, 'utf8'));
  s.leftTabs.push({ id: 'tab-b', path: files[1], title: 'b.txt', isModified: false, scrollPosition: 0, type: 'todo' });
  writeFileSync(file, JSON.stringify(s, null, 2));
}

const runs = [];
let memory = null;
for (let r = 0; r < ROUNDS; r++) {
  const result = await withProgram(
    twoTabs,
    async (driver) => {
      await until(
        () => driver.executeScript(`const c = document.querySelector('.task-counter'); return c && / из [1-9]\\d{3}/.test(c.textContent)`),
        30000,
        'the task file read',
      );
      const panel = {};
      for (const [name, body] of PANEL_STEPS) {
        panel[name] = await page(driver, body);
        console.error(`  panel ${name}: ${panel[name].toFixed(1)} ms`);
      }
      [panel.total, panel.allRows] = await driver.executeScript('return [window.__total, window.__allRows]');
      const appKb = r === 0 ? await settledKb() : null;
      const floor = await page(driver, FLOOR);
      for (const [k, v] of Object.entries(floor.out)) console.error(`  floor ${k}: ${v.toFixed(1)} ms`);
      return { panel, floor: floor.out, dataA: floor.dataA, appKb };
    },
  );
  runs.push(result);
  if (r === 0) {
    memory = await withProgram(null, async (driver) => {
      const frameKb = await settledKb();
      await page(driver, FLOOR_ROWS, result.dataA);
      const floorKb = await settledKb();
      return { appKb: result.appKb, frameKb, floorKb };
    });
  }
}

const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fig = (k) => [med(runs.map((x) => x.panel[k])), med(runs.map((x) => x.floor[k]))];
const ms = (x) => `${x.toFixed(1).padStart(8)} ms`;
console.log(`task panel, ${runs[0].panel.total} tasks per tab (${runs[0].panel.allRows} rows shown with "Все"), median of a few changes in each of ${ROUNDS} program run(s)`);
console.log('                     panel        floor   ratio  target');
const rows = [
  ['first render', 'first', (p, f) => `${p <= 1.5 * f ? 'met' : 'MISSED'} (1.5x floor)`],
  ['completion toggle', 'toggle', (p) => `${p <= 16 ? 'met' : 'MISSED'} (16 ms)`],
  ['add-form keystroke', 'keystroke', (p) => `${p <= 16 ? 'met' : 'MISSED'} (16 ms)`],
  ['sort change', 'sort', (p, f) => `${p <= 1.5 * f ? 'met' : 'MISSED'} (1.5x floor)`],
  ['status filter', 'status', (p, f) => `${p <= 1.5 * f ? 'met' : 'MISSED'} (1.5x floor)`],
  ['tab switch', 'switch', () => ''],
];
for (const [label, key, target] of rows) {
  const [p, f] = fig(key);
  console.log(`${label.padEnd(20)}${ms(p)} ${ms(f)} ${(p / f).toFixed(1).padStart(6)}x  ${target(p, f)}`);
}
const { appKb, frameKb, floorKb } = memory;
const mb = (kb) => `${(kb / 1024).toFixed(0)} MiB`;
console.log(
  `web process memory: panel with the tab ${mb(appKb)}; frame alone ${mb(frameKb)}; frame + floor rows ${mb(floorKb)}; ` +
    `ratio ${(appKb / floorKb).toFixed(2)}x ${appKb <= 1.2 * floorKb ? 'met' : 'MISSED'} (1.2x)`,
);
