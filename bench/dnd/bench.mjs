// A mouse drag over a 10,000-task list in the real window: the time to
// handle one pointer move (the page's window handler, hit testing, markers
// and ghost, and the style and layout work they cause), against a plain-DOM
// floor in the same page: 10,000 rows built with createElement and a
// minimal handler doing the same hit test, marker and ghost move by hand.
import { startOnWorkspace, page, until } from '../../tests/e2e/dnd-support.mjs';

const ROWS = Number(process.env.ORV_BENCH_DND_ROWS || 10000);
const MOVES = Number(process.env.ORV_BENCH_DND_MOVES || 150);
const ROUNDS = Number(process.env.ORV_BENCH_ROUNDS || 3);

function taskFile() {
  const lines = [];
  for (let i = 0; i < ROWS; i++) {
    const prio = i % 4 === 0 ? `(${'ABC'[i % 3]}) ` : '';
    const done = i % 9 === 0 ? 'x 2024-05-02 ' : '';
    const tags = `${i % 3 === 0 ? ' +project' + (i % 7) : ''}${i % 5 === 0 ? ' @ctx' + (i % 4) : ''}${i % 6 === 0 ? ' due:2024-06-' + String(1 + (i % 28)).padStart(2, '0') : ''}`;
    lines.push(`${done}${prio}2024-05-01 task number ${i} with some words${tags}`);
  }
  return lines.join('\n') + '\n';
}

// Runs in the page: moves of a started drag dispatched to the window, each
// timed until its style and layout work is done. Returns per-move times (ms).
const MEASURE = `async (moves, plain) => {
  const scroller = plain ? document.querySelector('#bench-plain') : document.querySelector('.panel-body');
  const rows = [...scroller.querySelectorAll('[data-drag-row]')].slice(0, 40);
  const first = rows[0].getBoundingClientRect();
  const fire = (type, target, x, y) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: x, clientY: y }));
  const x = first.left + 30;
  fire('mousedown', document.elementFromPoint(x, first.top + 5), x, first.top + 5);
  fire('mousemove', window, x, first.top + 20);
  await new Promise((r) => requestAnimationFrame(() => r()));
  const top = first.top;
  const span = Math.min(window.innerHeight - 40, rows[rows.length - 1].getBoundingClientRect().bottom) - top;
  const times = [];
  for (let i = 0; i < moves; i++) {
    // A hand's drag: a few pixels per move, down the visible rows and back.
    const lap = Math.max(1, Math.floor(span / 3));
    const k = i % (2 * lap);
    const y = top + 3 * (k < lap ? k : 2 * lap - k);
    const t0 = performance.now();
    fire('mousemove', window, x + (i % 7), y);
    // Style and layout of the new markers and ghost position.
    document.body.getBoundingClientRect();
    void document.querySelector('.drop-line-top, .drop-line-bottom')?.offsetTop;
    times.push(performance.now() - t0);
    if (i % 10 === 9) await new Promise((r) => requestAnimationFrame(() => r()));
  }
  fire('mouseup', window, x, top);
  return times;
}`;

// The floor: the same rows built by hand and a handler of the bare steps.
const PLAIN = `async (n) => {
  const box = document.createElement('div');
  box.id = 'bench-plain';
  box.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:5000';
  for (let i = 0; i < n; i++) {
    const row = document.createElement('div');
    row.className = 'task-row';
    row.setAttribute('data-drag-row', 'p' + i);
    row.setAttribute('data-drag-type', 'task');
    const text = document.createElement('span');
    text.textContent = 'task number ' + i + ' with some words';
    row.appendChild(text);
    box.appendChild(row);
  }
  const ghost = document.createElement('div');
  ghost.style.cssText = 'position:fixed;z-index:6000;pointer-events:none';
  ghost.textContent = 'Задача';
  document.body.append(box, ghost);
  let armed = false, started = false, sx = 0, sy = 0, marked = null, markedClass = '';
  const stop = (e) => e.stopImmediatePropagation();
  const down = (e) => { if (box.contains(e.target)) { stop(e); armed = true; started = false; sx = e.clientX; sy = e.clientY; } };
  const move = (e) => {
    if (!armed) return;
    stop(e);
    if (!started && Math.hypot(e.clientX - sx, e.clientY - sy) < 6) return;
    started = true;
    ghost.style.left = e.clientX + 14 + 'px';
    ghost.style.top = e.clientY + 14 + 'px';
    const row = document.elementFromPoint(e.clientX, e.clientY)?.closest('[data-drag-row]') || null;
    let cls = '';
    if (row) { const r = row.getBoundingClientRect(); cls = e.clientY > r.top + r.height / 2 ? 'drop-line-bottom' : 'drop-line-top'; }
    if (row !== marked || cls !== markedClass) {
      if (marked) marked.classList.remove('drop-line-top', 'drop-line-bottom');
      if (row) row.classList.add(cls);
      marked = row;
      markedClass = cls;
    }
  };
  const up = (e) => { if (armed) { stop(e); armed = false; } };
  window.addEventListener('mousedown', down, true);
  window.addEventListener('mousemove', move, true);
  window.addEventListener('mouseup', up, true);
  window.__benchPlainOff = () => {
    window.removeEventListener('mousedown', down, true);
    window.removeEventListener('mousemove', move, true);
    window.removeEventListener('mouseup', up, true);
    box.remove();
    ghost.remove();
  };
}`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const ctx = await startOnWorkspace({ files: { 'big.txt': taskFile() }, leftTabs: [{ id: 'L1', file: 'big.txt' }] });
try {
  const { driver } = ctx.app;
  // The first render of the whole list holds the page for a while.
  await driver.manage().setTimeouts({ script: 300000 });
  const t0 = Date.now();
  await until(() => page(driver, `async () => document.querySelectorAll('.task-row').length >= ${ROWS * 0.8}`), 120000, 'the list shown');
  const shown = await page(driver, `async () => document.querySelectorAll('.task-row').length`);
  console.log(`list of ${shown} rows shown after ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  const app = [];
  const plain = [];
  for (let r = 0; r < ROUNDS; r++) {
    app.push(...(await page(driver, MEASURE, MOVES, false)));
    await page(driver, PLAIN, ROWS);
    plain.push(...(await page(driver, MEASURE, MOVES, true)));
    await page(driver, `async () => window.__benchPlainOff()`);
    console.error(`round ${r + 1} of ${ROUNDS} done after ${((Date.now() - t0) / 1000).toFixed(0)} s`);
  }
  const a = median(app);
  const p = median(plain);
  console.log(`drag over ${shown} task rows, ${ROUNDS} x ${MOVES} pointer moves (target: median within one frame, 16 ms)`);
  console.log(`per move: median ${a.toFixed(3)} ms, 95th percentile ${pct(app, 0.95).toFixed(3)} ms`);
  console.log(`plain-DOM floor: median ${p.toFixed(3)} ms, 95th percentile ${pct(plain, 0.95).toFixed(3)} ms`);
  console.log(`ratio page / floor: ${(a / p).toFixed(2)}`);
} finally {
  await ctx.app.close();
  ctx.data.remove();
}
