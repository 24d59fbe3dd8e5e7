// Drives the real program (through the end-to-end harness) and prints the
// task panel's figures beside a plain-DOM floor built in the same page.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { descendants } from '../../tests/e2e/harness.mjs';
import { makeDataHome, page, pageOrigin, run, setViewport, startProgram, until } from '../../tests/e2e/frame-support.mjs';
import { openScreen } from '../../tests/e2e/screen.mjs';
import { workspaceWithTaskFile } from '../../tests/e2e/tasks-support.mjs';

const dir = process.argv[2];
const ROUNDS = Number(process.env.ROUNDS || 1);
// Tasks per tab; the plain-DOM floor (every row built) only up to 10,000.
const SIZES = (process.env.ORV_BENCH_TASKS || '10000,100000').split(',').map(Number);
const tag = (n) => (n >= 100000 ? '100k' : '10k');
// ORV_BENCH_STEP_MEMORY=1 also reads the web process's memory after each
// panel step (on stderr; the printed figures stay as they are, but the
// readings' pauses give the page idle time between steps, so take speed
// figures from a run without it). With JSC_logGC=1 in the environment the
// readings add the JavaScript heap from the engine's GC log; with
// ORV_BENCH_SMAPS_DIR=DIR each web process's smaps is saved after each step.
const STEP_MEMORY = !!process.env.ORV_BENCH_STEP_MEMORY;
// ORV_BENCH_PLAIN=0 leaves out the plain-DOM floor (minutes at 10,000 rows);
// ORV_BENCH_COLD=0 leaves out the cold floor's first render (a program run
// of its own in each round).

// Shared page helpers, defined once per program.
const HELPERS = `async () => {
  const tick = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  const laidOut = () => document.body.offsetHeight + document.querySelector('.task-list').scrollHeight;
  // Time from the action to the DOM updated and laid out; and the time from
  // the action to the change painted, into window.__paints: to the first
  // animation frame after the first frame that found the change in the page
  // (the second frame after the action when the change is made at once).
  // The frames are counted from the action, so a frame that draws the change
  // before the page's own check runs is counted as the one it is.
  window.__paints = [];
  window.__time = async (act, done = () => true) => {
    const t0 = performance.now();
    const mark = (c) => window.__mark && window.__mark(c);
    const painted = new Promise((resolve) => {
      let shown = false;
      const frame = () => {
        if (shown) return resolve(performance.now() - t0);
        shown = done();
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    mark('C');
    act();
    await tick();
    for (let i = 0; i < 100 && !done(); i++) await tick();
    mark('D');
    laidOut();
    const t = performance.now() - t0;
    window.__paints.push(await painted);
    return t;
  };
  window.__median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
  window.__tick = tick;
  // Time from the action to the second animation frame after it.
  window.__frames = async (act) => {
    const t0 = performance.now();
    act();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  };
  // One row as the floors build it by hand.
  const svg = () => document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  window.__row = (d, fixed) => {
    const row = document.createElement('div');
    row.className = d.completed ? 'task-row completed' : 'task-row';
    if (fixed) row.style.cssText = 'height:' + fixed + 'px;box-sizing:border-box;overflow:hidden';
    const box = document.createElement('div');
    box.className = d.completed ? 'task-checkbox checked' : 'task-checkbox';
    box.setAttribute('role', 'checkbox');
    box.setAttribute('aria-checked', String(d.completed));
    if (d.completed) box.append(svg());
    const body = document.createElement('div');
    body.className = 'task-body';
    const display = document.createElement('div');
    display.className = 'task-display';
    const text = document.createElement('span');
    text.className = 'task-description';
    text.textContent = d.text;
    display.append(text);
    for (const c of d.chips) {
      const chip = document.createElement('span');
      chip.className = c[0] === '+' ? 'task-chip tag-chip-project' : 'task-chip tag-chip-context';
      chip.textContent = c;
      display.append(chip);
    }
    body.append(display);
    const del = document.createElement('button');
    del.className = 'task-delete-btn';
    del.append(svg());
    row.append(box, body, del);
    row.__d = d;
    return row;
  };
  window.__toggleRow = (row) => {
    const on = !row.classList.contains('completed');
    row.classList.toggle('completed', on);
    const box = row.firstChild;
    box.classList.toggle('checked', on);
    box.setAttribute('aria-checked', String(on));
    if (on) box.append(svg()); else box.replaceChildren();
  };
  // The windowed floor's render of a list: only the rows in view (plus 8 on
  // each side) built by hand at a fixed height, between two spacers; the rows
  // of \`dataOf()\` at the list's scroll position. Returns the rows shown.
  window.__windowed = (list, dataOf) => {
    const ROW = 44, OVER = 8;
    const top = document.createElement('div');
    const bottom = document.createElement('div');
    return () => {
      const data = dataOf();
      const first = Math.max(0, Math.floor(list.scrollTop / ROW) - OVER);
      const last = Math.min(data.length, Math.ceil((list.scrollTop + list.clientHeight) / ROW) + OVER);
      top.style.height = first * ROW + 'px';
      bottom.style.height = (data.length - last) * ROW + 'px';
      const shown = [];
      for (let i = first; i < last; i++) shown.push(window.__row(data[i], ROW - 6));
      list.replaceChildren(top, ...shown, bottom);
      return shown;
    };
  };
  // A floor of its own: a list of the panel's size in the panel's place.
  window.__floorList = () => {
    const panel = document.querySelector('.todo-panel-root');
    const r = panel.querySelector('.task-list').getBoundingClientRect();
    panel.style.display = 'none';
    const root = document.createElement('div');
    root.className = 'todo-panel-root';
    const area = document.createElement('textarea');
    area.className = 'add-textarea';
    const list = document.createElement('div');
    list.className = 'task-list';
    list.style.cssText = 'flex:0 0 auto;height:' + r.height + 'px';
    root.append(area, list);
    panel.parentNode.insertBefore(root, panel);
    return { area, list, done: () => { root.remove(); panel.style.display = ''; } };
  };
}`;

// ORV_BENCH_TRACE=first,status (step names) prints a timeline of those
// steps on stderr, and of the windowed floor's first render, in the page and
// in its own program. Times are in ms from the trace's start: Fn an animation
// frame, On the frame's layout done, Xn the frame's paint done (a timer set
// in the frame), Mn×k k DOM changes, Cn the action, Dn the change found in
// the page, and "[kind d ms: code] ended n" a timer, frame or message
// callback that ran d ≥ 2 ms. Code under study can add its own marks with
// window.__mark?.('name').
const TRACE_START = `async () => {
  const t0 = performance.now();
  const ev = [];
  const at = () => (performance.now() - t0).toFixed(1);
  window.__mark = (c) => ev.push(c + at());
  const probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;top:0;left:0;height:1px;width:1px;visibility:hidden';
  document.body.append(probe);
  const layout = new ResizeObserver(() => ev.push('O' + at()));
  layout.observe(probe);
  let n = 0;
  const frame = () => {
    ev.push('F' + at());
    probe.style.width = (1 + (n % 2)) + 'px';
    window.__plainTimeout(() => ev.push('X' + at()), 0);
    if (++n < 16) requestAnimationFrame(frame);
  };
  const changes = new MutationObserver((rs) => ev.push('M' + at() + 'x' + rs.length));
  changes.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  if (!window.__plainTimeout) {
    // Long callbacks: timers, frames and message ports.
    const timeout = window.setTimeout;
    window.__plainTimeout = (...a) => timeout.apply(window, a);
    const wrap = (kind, f) => typeof f !== 'function' ? f : function (...a) {
      const b = performance.now();
      try { return f.apply(this, a); } finally {
        const d = performance.now() - b;
        if (window.__mark && d >= 2) window.__mark('[' + kind + ' ' + d.toFixed(0) + ' ms: ' + String(f).slice(0, 60).replace(/\\s+/g, ' ') + '] ended ');
      }
    };
    window.setTimeout = (f, ...r) => timeout.call(window, wrap('timer', f), ...r);
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (f) => raf.call(window, wrap('frame', f));
    const onmessage = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage');
    Object.defineProperty(MessagePort.prototype, 'onmessage', { set(f) { onmessage.set.call(this, wrap('message', f)); }, get() { return onmessage.get.call(this); } });
  }
  requestAnimationFrame(frame);
  window.__traceDone = () => { changes.disconnect(); layout.disconnect(); probe.remove(); window.__mark = null; return ev.join(' '); };
  await new Promise((r) => setTimeout(r, 100));
  ev.push('S' + at());
}`;
const TRACE_END = `async () => { await new Promise((r) => setTimeout(r, 300)); return window.__traceDone(); }`;

// The panel's own figures, one step per page call.
const PANEL_STEPS = [
  ['first', `async () => {
    const q = (s) => document.querySelector(s);
    window.__total = Number(q('.task-counter').textContent.split(' из ')[1]);
    return window.__time(() => q('.filter-chip-remove').click(), () => document.querySelector('.task-list .task-row'));
  }`],
  ['status', `async () => {
    const q = (s) => document.querySelector(s);
    const status = [];
    for (let i = 0; i < 3; i++) {
      const title = i % 2 === 0 ? 'Все' : 'Активные';
      status.push(await window.__time(() => q('.status-btn[title="' + title + '"]').click()));
    }
    window.__allRows = document.querySelectorAll('.task-list .task-row').length;
    return window.__median(status);
  }`],
  ['toggle', `async () => {
    const q = (s) => document.querySelector(s);
    const row = [...document.querySelectorAll('.task-list .task-row:not(.completed)')].find((r) => !r.querySelector('.tag-rec'));
    const id = row.getAttribute('data-drag-id');
    const box = () => q('.task-list .task-row[data-drag-id="' + id + '"] .task-checkbox');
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
  ['scroll', `async () => {
    const list = document.querySelector('.task-list');
    list.scrollTop = 0;
    await window.__frames(() => {});
    const steps = [];
    for (let i = 0; i < 5; i++) steps.push(await window.__frames(() => { list.scrollTop += list.clientHeight; }));
    list.scrollTop = 0;
    await window.__frames(() => {});
    return window.__median(steps);
  }`],
  ['switch', `async () => {
    const q = (s) => document.querySelector(s);
    const first = q('.task-list .task-row').getAttribute('data-drag-id');
    const switches = [];
    for (let i = 0; i < 2; i++) {
      const tab = i % 2 === 0 ? 'tab-b' : 'tab-1';
      switches.push(await window.__time(() => q('.tab-bar [data-tab-id="' + tab + '"]').click(),
        () => (q('.task-list .task-row').getAttribute('data-drag-id') === first) === (tab === 'tab-1')));
    }
    return window.__median(switches);
  }`],
];

// Resolves once the page has run its timers on time (no turn late by more
// than 20 ms) for 2 s, at most 120 s after the call; with the time waited.
const IDLE = `async () => {
  const t0 = performance.now();
  let calmSince = t0;
  let prev = t0;
  while (performance.now() - calmSince < 2000 && performance.now() - t0 < 120000) {
    await new Promise((r) => setTimeout(r, 10));
    const now = performance.now();
    if (now - prev - 10 > 20) calmSince = now;
    prev = now;
  }
  return performance.now() - t0;
}`;

// The windowed floor: only the rows in view (plus 8 on each side) built by
// hand at a fixed height, and the same minimal changes.
const WINDOW_FLOOR = `async () => {
  const time = window.__time, median = window.__median;
  const dataA = window.__dataA, dataB = window.__dataB;
  const { area, list, done } = window.__floorList();
  let data = dataA;
  let shown = [];
  const draw = window.__windowed(list, () => data);
  const render = () => { shown = draw(); };
  list.addEventListener('scroll', render);
  const out = {};
  const paint = {};
  const painted = (k) => { paint[k] = median(window.__paints); window.__paints = []; };
  window.__paints = [];
  // Its first render after the page has been idle, as the panel's is.
  await (${IDLE})();
  if (window.__traceFloor) await (${TRACE_START})();
  out.first = await time(render);
  if (window.__traceFloor) out.trace = await (${TRACE_END})();
  painted('first');
  const row = shown.find((r) => !r.__d.completed);
  const toggles = [];
  for (let i = 0; i < 4; i++) toggles.push(await time(() => window.__toggleRow(row)));
  out.toggle = median(toggles);
  painted('toggle');
  const keys = [];
  for (let i = 0; i < 5; i++) keys.push(await time(() => { area.value += 'a'; }));
  out.keystroke = median(keys);
  painted('keystroke');
  const status = [];
  for (let i = 0; i < 3; i++) status.push(await time(() => { data = i % 2 === 0 ? dataA.filter((d) => !d.completed) : dataA; render(); }));
  out.status = median(status);
  painted('status');
  // Sort: one collator, the keys read once, the window rebuilt.
  const collator = new Intl.Collator();
  const sorts = [];
  for (let i = 0; i < 3; i++) {
    sorts.push(await time(() => {
      if (i === 2) data = dataA;
      else {
        const d = i === 0 ? 1 : -1;
        const k = dataA.map((x) => x.text);
        const idx = k.map((_, j) => j);
        idx.sort((a, b) => d * collator.compare(k[a], k[b]) || a - b);
        data = idx.map((j) => dataA[j]);
      }
      render();
    }));
  }
  out.sort = median(sorts);
  painted('sort');
  const switches = [];
  for (let i = 0; i < 2; i++) switches.push(await time(() => { data = i % 2 === 0 ? dataB : dataA; list.scrollTop = 0; render(); }));
  out.switch = median(switches);
  painted('switch');
  data = dataA;
  list.scrollTop = 0;
  render();
  await window.__frames(() => {});
  const steps = [];
  for (let i = 0; i < 5; i++) steps.push(await window.__frames(() => { list.scrollTop += list.clientHeight; }));
  out.scroll = median(steps);
  paint.scroll = out.scroll;
  done();
  return { out, paint };
}`;

// The windowed floor's first render alone, in a program of its own: the
// floor above comes after the panel's steps, which have painted the same
// rows' text, styles and fonts, while the panel's first render is the first
// list the page paints. Text painted once in a page paints faster again, so
// that floor is warm where the panel is cold; this one is as cold as the panel.
const COLD_FLOOR_FIRST = `async () => {
  const data = window.__dataA;
  const { list, done } = window.__floorList();
  const render = window.__windowed(list, () => data);
  window.__paints = [];
  if (window.__traceFloor) await (${TRACE_START})();
  const first = await window.__time(render);
  const trace = window.__traceFloor ? await (${TRACE_END})() : undefined;
  const painted = window.__paints[0];
  done();
  return { first, painted, trace };
}`;

// The plain-DOM floor: every row built by hand, and the same minimal changes.
const PLAIN_FLOOR = `async () => {
  const time = window.__time, median = window.__median;
  const dataA = window.__dataA, dataB = window.__dataB;
  const { area, list, done } = window.__floorList();
  const out = {};
  let rowsA = [];
  out.first = await time(() => { rowsA = dataA.map((d) => window.__row(d)); list.append(...rowsA); });
  const row = rowsA.find((r) => !r.__d.completed);
  const toggles = [];
  for (let i = 0; i < 4; i++) toggles.push(await time(() => window.__toggleRow(row)));
  out.toggle = median(toggles);
  const keys = [];
  for (let i = 0; i < 5; i++) keys.push(await time(() => { area.value += 'a'; }));
  out.keystroke = median(keys);
  const status = [];
  for (let i = 0; i < 3; i++) {
    status.push(await time(() => {
      if (i % 2 === 0) for (const r of rowsA) { if (r.__d.completed) r.remove(); }
      else list.append(...rowsA);
    }));
  }
  out.status = median(status);
  const collator = new Intl.Collator();
  const text = (r) => r.__d.text;
  const orders = [(a, b) => collator.compare(text(a), text(b)), (a, b) => -collator.compare(text(a), text(b)), null];
  const sorts = [];
  for (let i = 0; i < 3; i++) {
    const cmp = orders[i];
    sorts.push(await time(() => list.append(...(cmp ? [...rowsA].sort(cmp) : rowsA))));
  }
  out.sort = median(sorts);
  const rowsB = dataB.map((d) => window.__row(d));
  const switches = [];
  for (let i = 0; i < 2; i++) switches.push(await time(() => list.replaceChildren(...(i % 2 === 0 ? rowsB : rowsA))));
  out.switch = median(switches);
  const steps = [];
  for (let i = 0; i < 5; i++) steps.push(await window.__frames(() => { list.scrollTop += list.clientHeight; }));
  out.scroll = median(steps);
  done();
  return out;
}`;

// Reads a file of each web process (`read(pid)`); processes that ended meanwhile are skipped.
function eachWebProcess(read) {
  const out = [];
  for (const pid of descendants(process.pid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) out.push(read(pid));
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

function webProcessKb() {
  return eachWebProcess((pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1])).reduce((a, b) => a + b, 0);
}

// The web process's memory once it has settled: the restore's reads and the
// workspace write after it go on for seconds after the counter shows, so
// readings are taken every half second until four in a row lie within 1% of
// each other (at most 20 s), and the last is the figure.
async function settledKb() {
  await sleep(1500);
  const readings = [webProcessKb()];
  for (let waited = 0; waited < 20000; waited += 500) {
    await sleep(500);
    readings.push(webProcessKb());
    const last = readings.slice(-4);
    if (last.length === 4 && Math.max(...last) - Math.min(...last) <= 0.01 * Math.max(...last)) break;
  }
  return readings[readings.length - 1];
}

// The web processes' /proc/PID/smaps_rollup fields, in KiB.
function webProcessRollup() {
  const sum = {};
  for (const text of eachWebProcess((pid) => readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))) {
    for (const m of text.matchAll(/^(\w+):\s+(\d+) kB/gm)) sum[m[1]] = (sum[m[1]] ?? 0) + Number(m[2]);
  }
  return sum;
}

// The JavaScript heap as the engine's GC log gives it (a run with
// JSC_logGC=1): the last collection's kind and the heap before and after it.
function lastCollection(log) {
  const all = [...log.join('').matchAll(/START \w+ (\d+)kb => (\w+)Collection[\s\S]*?=> (\d+)kb, p=/g)];
  const full = all.filter((m) => m[2] === 'Full');
  const mib = (k) => (Number(k) / 1024).toFixed(1);
  const text = (m) => (m ? `${m[2]} ${mib(m[1])} -> ${mib(m[3])} MiB` : 'none');
  return all.length ? ` js heap: last ${text(all[all.length - 1])}, last full ${text(full[full.length - 1])}, ${all.length} collections` : '';
}

async function stepMemory(driver, log, name, settled) {
  const kb = settled ?? (await settledKb());
  const r = webProcessRollup();
  const smaps = process.env.ORV_BENCH_SMAPS_DIR;
  if (smaps) eachWebProcess((pid) => writeFileSync(path.join(smaps, `${pid}-${name}.smaps`), readFileSync(`/proc/${pid}/smaps`)));
  const elements = await driver.executeScript("return document.getElementsByTagName('*').length");
  const mib = (k) => `${((k ?? 0) / 1024).toFixed(1)}`;
  console.error(
    `  memory after ${name}: settled ${mib(kb)} MiB (rss ${mib(r.Rss)}, anon ${mib(r.Anonymous)}, file ${mib(r.Rss - r.Anonymous)}) ` +
      `elements ${elements}${lastCollection(log)}`,
  );
  return kb;
}

// --- What the screen shows during a fling -------------------------------
// The list's view is read from the screen (the X server's frame buffer)
// as fast as it can be while real X events scroll it: a quick turn of the
// wheel, then a drag of the scroll bar's thumb. A frame shows an empty band
// when a stretch of the view at least one row high holds no row: every
// pixel line in it is one flat colour (rows have borders, text and boxes).
const BAND = 40;

function emptyBand(words, w, h) {
  let run = 0;
  for (let y = 0; y < h; y++) {
    const at = y * w;
    const first = words[at] & 0xffffff;
    let flat = true;
    for (let x = 1; x < w; x++) {
      if ((words[at + x] & 0xffffff) !== first) {
        flat = false;
        break;
      }
    }
    run = flat ? run + 1 : 0;
    if (run >= BAND) return true;
  }
  return false;
}

// ORV_BENCH_FLING_DIR=DIR saves the frames with an empty band there (PPM).
const FLING_DIR = process.env.ORV_BENCH_FLING_DIR;
let flingNo = 0;
function savePpm(file, words, w, h) {
  const head = Buffer.from(`P6 ${w} ${h} 255\n`);
  const px = Buffer.alloc(w * h * 3);
  for (let i = 0; i < w * h; i++) {
    px[i * 3] = (words[i] >> 16) & 255;
    px[i * 3 + 1] = (words[i] >> 8) & 255;
    px[i * 3 + 2] = words[i] & 255;
  }
  writeFileSync(file, Buffer.concat([head, px]));
}

const same = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a.buffer), Buffer.from(b.buffer)) === 0;

// Captures the rectangle until `done` resolves and 300 ms after; counts the
// distinct frames and those with an empty band.
async function watch(screen, rect, done, label) {
  let finished = false;
  done.then(() => sleep(300)).then(() => (finished = true));
  let last = null;
  const frames = { seen: 0, blank: 0, grabs: 0 };
  while (!finished) {
    const words = screen.grabWords(rect.x, rect.y, rect.w, rect.h);
    frames.grabs++;
    if (!last || !same(words, last)) {
      frames.seen++;
      if (emptyBand(words, rect.w, rect.h)) {
        frames.blank++;
        if (FLING_DIR) savePpm(path.join(FLING_DIR, `${label}-${frames.seen}.ppm`), words, rect.w, rect.h);
      }
      last = words;
    }
    await new Promise((r) => setImmediate(r));
  }
  return frames;
}

// The list's view on the screen (its scroll bar left out) and its thumb.
async function listOnScreen(driver) {
  const [r, thumb] = await driver.executeScript(`
    const list = document.querySelector('.task-list');
    const r = list.getBoundingClientRect();
    const cs = getComputedStyle(list);
    const inner = { left: r.left + parseFloat(cs.paddingLeft), top: r.top + 2, width: list.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight), height: list.clientHeight - 4 };
    const thumb = { x: r.left + list.clientWidth + (r.width - list.clientWidth) / 2, y: r.top + (list.scrollTop / list.scrollHeight) * list.clientHeight + 4 };
    return [inner, thumb];`);
  const o = await pageOrigin();
  return {
    rect: { x: Math.round(o.x + r.left), y: Math.round(o.y + r.top), w: Math.floor(r.width), h: Math.floor(r.height) },
    thumb: { x: Math.round(o.x + thumb.x), y: Math.round(o.y + thumb.y) },
    mid: { x: Math.round(o.x + r.left + r.width / 2), y: Math.round(o.y + r.top + r.height / 2) },
  };
}

const atThird = `async () => {
  const list = document.querySelector('.task-list');
  list.scrollTop = Math.floor(list.scrollHeight / 3);
  for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
}`;

// A quick turn of the wheel (40 notches, 8 ms apart) and a drag of the
// thumb (300 px in 30 moves, 8 ms apart), each watched on the screen.
async function flings(driver, screen) {
  const out = {};
  await page(driver, atThird);
  let at = await listOnScreen(driver);
  await run('xdotool', ['mousemove', String(at.mid.x), String(at.mid.y)]);
  await sleep(100);
  const scrolled = () => driver.executeScript("return document.querySelector('.task-list').scrollTop");
  let from = await scrolled();
  flingNo++;
  out.wheel = await watch(screen, at.rect, run('xdotool', ['click', '--repeat', '40', '--delay', '8', '5']), `wheel${flingNo}`);
  out.wheel.px = (await scrolled()) - from;
  await sleep(300);
  await page(driver, atThird);
  at = await listOnScreen(driver);
  const moves = [];
  for (let i = 1; i <= 30; i++) moves.push('mousemove', String(at.thumb.x), String(at.thumb.y + i * 10), 'sleep', '0.008');
  await run('xdotool', ['mousemove', String(at.thumb.x), String(at.thumb.y)]);
  await sleep(100);
  from = await scrolled();
  out.drag = await watch(screen, at.rect, run('xdotool', ['mousedown', '1', 'sleep', '0.06', ...moves, 'mouseup', '1'], { timeout: 20000 }), `drag${flingNo}`);
  out.drag.px = (await scrolled()) - from;
  await sleep(300);
  return out;
}

// The windowed floor's list, left in the page for the fling.
const FLING_FLOOR = `async () => {
  const data = window.__dataA;
  const { list, done } = window.__floorList();
  const render = window.__windowed(list, () => data);
  list.addEventListener('scroll', render);
  render();
  window.__flingFloorDone = done;
}`;

async function withProgram(session, fn) {
  const data = makeDataHome('orv-bench-tasks-');
  try {
    if (session) session(data.appData);
    const app = await startProgram(data.home);
    try {
      await setViewport(app.driver, 1200, 800);
      await app.driver.manage().setTimeouts({ script: 1200000 });
      await page(app.driver, HELPERS);
      return await fn(app.driver, app.log);
    } finally {
      await app.close();
    }
  } finally {
    data.remove();
  }
}

// A workspace with two task tabs, the first shown under a filter that matches nothing.
const twoTabs = (files) => (appData) => {
  workspaceWithTaskFile(appData, files[0], { filters: ['+nomatch'] });
  const file = path.join(appData, 'QuillbrambleOrv', 'session.json');
  const s = JSON.parse(readFileSync(file, 'utf8'));
  s.leftTabs.push({ id: 'tab-b', path: files[1], title: 'b.txt', isModified: false, scrollPosition: 0, type: 'todo' });
  writeFileSync(file, JSON.stringify(s, null, 2));
};

const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => (x === undefined ? '       —   ' : `${x.toFixed(1).padStart(8)} ms`);
const verdict = (ok) => (ok ? 'met' : 'NOT MET');

for (const size of SIZES) {
  const files = [path.join(dir, `a${tag(size)}.txt`), path.join(dir, `b${tag(size)}.txt`)];
  const rowsOf = (f) => readFileSync(f.replace(/\.txt$/, '.json'), 'utf8');
  const runs = [];
  for (let r = 0; r < ROUNDS; r++) {
    const result = await withProgram(twoTabs(files), async (driver, log) => {
      await until(
        () => driver.executeScript(`const c = document.querySelector('.task-counter'); return c && / из [1-9]\\d{3}/.test(c.textContent)`),
        120000,
        'the task file read',
      );
      // Both tabs loaded, no row shown (the filter matches nothing).
      const loadedKb = await settledKb();
      if (STEP_MEMORY) await stepMemory(driver, log, 'loading', loadedKb);
      const panel = {};
      // The page idle before the steps, as it is before the floors: the
      // slices that follow a big read (the workspace write, the other tab's
      // list made ready) no longer run meanwhile.
      const quiet = await page(driver, IDLE);
      console.error(`  ${size} page idle after ${(quiet / 1000).toFixed(1)} s`);
      const panelPaint = {};
      for (const [name, body] of PANEL_STEPS) {
        await driver.executeScript('window.__paints = []');
        const tracing = (process.env.ORV_BENCH_TRACE || '').split(',').includes(name);
        if (tracing) await page(driver, TRACE_START);
        panel[name] = await page(driver, body);
        panelPaint[name] = name === 'scroll' ? panel[name] : await driver.executeScript('return window.__median(window.__paints)');
        console.error(`  ${size} panel ${name}: ${panel[name].toFixed(1)} ms, painted ${panelPaint[name].toFixed(1)} ms`);
        if (tracing) console.error(`  trace ${name}: ` + (await page(driver, TRACE_END)));
        if (STEP_MEMORY) await stepMemory(driver, log, name);
      }
      const afterKb = await settledKb();
      [panel.total, panel.allRows] = await driver.executeScript('return [window.__total, window.__allRows]');
      const screen = openScreen();
      const fling = {};
      try {
        fling.panel = await flings(driver, screen);
        console.error(`  ${size} panel fling: ${JSON.stringify(fling.panel)}`);
        await driver.executeScript(`window.__dataA = JSON.parse(arguments[0]); window.__dataB = JSON.parse(arguments[1]);`, rowsOf(files[0]), rowsOf(files[1]));
        await page(driver, FLING_FLOOR);
        fling.floor = await flings(driver, screen);
        console.error(`  ${size} windowed floor fling: ${JSON.stringify(fling.floor)}`);
        await page(driver, 'async () => window.__flingFloorDone()');
      } finally {
        screen.close();
      }
      if (process.env.ORV_BENCH_TRACE) await driver.executeScript('window.__traceFloor = true');
      const { out: windowed, paint: windowedPaint } = await page(driver, WINDOW_FLOOR);
      if (windowed.trace) { console.error('  floor trace: ' + windowed.trace); delete windowed.trace; }
      for (const [k, v] of Object.entries(windowed)) console.error(`  ${size} windowed floor ${k}: ${v.toFixed(1)} ms, painted ${windowedPaint[k].toFixed(1)} ms`);
      const plain = size <= 10000 && process.env.ORV_BENCH_PLAIN !== '0' ? await page(driver, PLAIN_FLOOR) : {};
      for (const [k, v] of Object.entries(plain)) console.error(`  ${size} plain floor ${k}: ${v.toFixed(1)} ms`);
      return { panel, windowed, plain, loadedKb, afterKb, fling, panelPaint, windowedPaint };
    });
    if (process.env.ORV_BENCH_COLD !== '0') {
      result.cold = await withProgram(twoTabs(files), async (driver) => {
        await until(
          () => driver.executeScript(`const c = document.querySelector('.task-counter'); return c && / из [1-9]\\d{3}/.test(c.textContent)`),
          120000,
          'the task file read',
        );
        // As before the panel's steps: the restore settled and the page idle.
        await settledKb();
        await driver.executeScript(`window.__dataA = JSON.parse(arguments[0]);`, rowsOf(files[0]));
        await page(driver, IDLE);
        if (process.env.ORV_BENCH_TRACE) await driver.executeScript('window.__traceFloor = true');
        return page(driver, COLD_FLOOR_FIRST);
      });
      console.error(`  ${size} cold windowed floor first: ${result.cold.first.toFixed(1)} ms, painted ${result.cold.painted.toFixed(1)} ms`);
      if (result.cold.trace) console.error(`  cold floor trace: ${result.cold.trace}`);
    }
    runs.push(result);
  }
  const spread = (xs) => `${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)}`;
  const fig = (k) => [med(runs.map((x) => x.panel[k])), med(runs.map((x) => x.windowed[k])), runs[0].plain[k] === undefined ? undefined : med(runs.map((x) => x.plain[k]))];
  console.log(`\ntask panel, ${runs[0].panel.total} tasks per tab (${runs[0].panel.allRows} rows rendered with "Все"), median of a few changes in each of ${ROUNDS} program run(s)`);
  console.log('                       panel   windowed floor  plain-DOM floor  ratio to windowed  target');
  const within = (limit) => (p) => `${verdict(p <= limit)} (${limit} ms)`;
  const times = (k) => (p, w) => `${verdict(p <= k * w)} (${k}x windowed floor)`;
  const rows = [
    ['first render', 'first', within(50)],
    ['completion toggle', 'toggle', within(16)],
    ['add-form keystroke', 'keystroke', within(16)],
    ['status filter', 'status', within(16)],
    ['tab switch', 'switch', within(16)],
    ['sort change', 'sort', times(1.2)],
    ['scroll step', 'scroll', times(1.2)],
  ];
  for (const [label, key, target] of rows) {
    const [p, w, f] = fig(key);
    console.log(`${label.padEnd(20)}${ms(p)} ${ms(w)}   ${ms(f)}   ${(p / w).toFixed(2).padStart(8)}x        ${target(p, w)}`);
  }
  console.log('\nto the second animation frame (the change painted), panel beside the windowed floor, median and spread of the runs');
  for (const [label, key] of rows) {
    const p = runs.map((x) => x.panelPaint[key]);
    const w = runs.map((x) => x.windowedPaint[key]);
    const ratios = runs.map((x) => x.panelPaint[key] / x.windowedPaint[key]);
    console.log(
      `${label.padEnd(20)}${ms(med(p))} ${ms(med(w))}   ratio ${med(ratios).toFixed(2)}x (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})  ` +
        `${verdict(med(ratios) <= 1.3)} (1.3x windowed floor)  panel ${spread(p)} ms, floor ${spread(w)} ms`,
    );
  }
  if (runs[0].cold) {
    const p = runs.map((x) => x.panelPaint.first);
    const c = runs.map((x) => x.cold.painted);
    const ratios = runs.map((x) => x.panelPaint.first / x.cold.painted);
    console.log(
      `${'first, cold floor'.padEnd(20)}${ms(med(p))} ${ms(med(c))}   ratio ${med(ratios).toFixed(2)}x (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})  ` +
        `${verdict(med(ratios) <= 1.3)} (1.3x the floor's first in a program of its own)  floor ${spread(c)} ms`,
    );
  }
  for (const kind of ['wheel', 'drag']) {
    const p = runs.map((x) => x.fling.panel[kind]);
    const f = runs.map((x) => x.fling.floor[kind]);
    const blank = (xs) => med(xs.map((x) => x.blank));
    const seen = (xs) => med(xs.map((x) => x.seen));
    console.log(
      `${(kind === 'wheel' ? 'wheel fling' : 'thumb drag').padEnd(20)}frames with an empty band: panel ${blank(p)} of ${seen(p)}, ` +
        `windowed floor ${blank(f)} of ${seen(f)}  ${verdict(blank(p) <= blank(f))} (the floor's count)`,
    );
  }
  const after = med(runs.map((x) => x.afterKb));
  const loaded = med(runs.map((x) => x.loadedKb));
  const mb = (kb) => `${(kb / 1024).toFixed(0)} MiB`;
  console.log(
    `web process memory after the steps ${mb(after)}; the same tabs loaded with no rows ${mb(loaded)}; ` +
      `ratio ${(after / loaded).toFixed(2)}x ${verdict(after <= 1.3 * loaded)} (1.3x)`,
  );
}
