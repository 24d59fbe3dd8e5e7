// Runs in the real window (see ./run). Every figure is the median of several
// runs, each timed in the page from the action until its rendering and the
// page's layout are done (a task turn for Preact's render, then a forced
// layout; painting under Xvfb is left out as it only adds noise); beside
// it stands the floor: the same cards built with createElement and the same
// minimal change made by hand, in the same page.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { makeDataHome, page, startProgram } from '../../tests/e2e/frame-support.mjs';
import { startDav, writeWorkspace } from '../../tests/e2e/notes-support.mjs';

const RUNS = Number(process.env.ORV_BENCH_RUNS) || 7;
// Notes per tab: the targets hold at 5,000; 100,000 shows how the panel scales.
// ORV_BENCH_NOTES=none leaves the notes tabs out; ORV_BENCH_BROWSER=0 the browser.
const SIZES = (process.env.ORV_BENCH_NOTES ?? '5000,100000').split(',').map(Number).filter((n) => n > 0);
const BROWSER = process.env.ORV_BENCH_BROWSER !== '0';
const ENTRIES = 1000;

const WORDS = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua'.split(' ');

// Varied notes: one to four lines, some tags; every other note holds a "q",
// so one keystroke of "q" in the search keeps half of the cards. Gives the
// file and the records the floor draws.
function notesFile(count) {
  const blocks = [];
  const records = [];
  for (let i = 0; i < count; i++) {
    const day = String(1 + (i % 28)).padStart(2, '0');
    const month = String(1 + (i % 12)).padStart(2, '0');
    const lines = [];
    for (let l = 0; l <= i % 4; l++) {
      const n = 3 + ((i * 7 + l * 3) % 12);
      lines.push(Array.from({ length: n }, (_, k) => WORDS[(i + k * 5 + l) % WORDS.length]).join(' '));
    }
    if (i % 2 === 0) lines[0] += ' q' + i;
    const meta = [`id=n${i}`];
    if (i % 3 === 0) meta.push('@home');
    if (i % 5 === 0) meta.push('+proj' + (i % 7));
    const timestamp = `2024-${month}-${day} 1${i % 10}:${String(i % 60).padStart(2, '0')}`;
    blocks.push(`[${timestamp}]\n[# ${meta.join(' ')} #]\n${lines.join('\n')}`);
    records.push({ timestamp, content: lines.join('\n'), tags: meta.slice(1) });
  }
  return { text: blocks.join('\n\n'), records };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1).padStart(7) + ' ms';
// A target is { ms } or { ratio } to the floor; null prints the figure alone.
function report(name, app, floor, target) {
  let verdict = '';
  if (target) {
    const met = target.ms !== undefined ? app <= target.ms : app <= target.ratio * floor;
    const goal = target.ms !== undefined ? `within ${target.ms.toFixed(1)} ms` : `within ${target.ratio}x`;
    verdict = `   ${met ? 'met' : 'NOT MET'} (${goal})`;
  }
  console.log(`${name.padEnd(30)} ${ms(app)}   floor ${ms(floor)}   ratio ${(app / floor).toFixed(2)}${verdict}`);
}

// Page helpers installed once: the frame wait and the plain-DOM floor.
const PAGE_HELPERS = `() => {
  window.__frame = async () => {
    await new Promise((r) => setTimeout(r, 0));
    return document.body.getBoundingClientRect().height + document.documentElement.offsetHeight;
  };
  window.__plainCard = (n) => {
    const card = document.createElement('div');
    card.className = 'note-card';
    const head = document.createElement('div');
    head.className = 'note-header';
    const ts = document.createElement('span');
    ts.className = 'note-timestamp';
    ts.textContent = '[' + n.timestamp + ']';
    const actions = document.createElement('div');
    actions.className = 'note-actions';
    for (const t of ['Перенести в задачи', 'Редактировать', 'Удалить']) {
      const b = document.createElement('button');
      b.className = 'note-btn';
      b.title = t;
      b.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg'));
      actions.appendChild(b);
    }
    head.append(ts, actions);
    const body = document.createElement('div');
    body.className = 'note-content';
    for (const line of n.content.split('\\n')) body.append(line, document.createElement('br'));
    card.append(head, body);
    if (n.tags.length) {
      const tags = document.createElement('div');
      tags.className = 'note-tags tags-container';
      for (const t of n.tags) {
        const s = document.createElement('span');
        s.className = 'note-tag';
        s.textContent = t;
        tags.appendChild(s);
      }
      card.appendChild(tags);
    }
    return card;
  };
  // The floor's list, over the app's list and styled by the same rules.
  window.__plainList = () => {
    const r = document.querySelector('.notes-panel .notes-list').getBoundingClientRect();
    const panel = document.createElement('div');
    panel.className = 'notes-panel';
    panel.style.cssText = 'position:fixed;z-index:5000;left:' + r.left + 'px;top:' + r.top + 'px;width:' + r.width + 'px;height:' + r.height + 'px';
    const list = document.createElement('div');
    list.className = 'notes-list';
    panel.appendChild(list);
    document.body.appendChild(panel);
    return { panel, list };
  };
}`;

async function notesBench(NOTES) {
  const data = makeDataHome('orv-bench-notes-');
  const big = path.join(data.home, 'big.txt');
  const small = path.join(data.home, 'small.txt');
  const made = notesFile(NOTES);
  writeFileSync(big, made.text);
  writeFileSync(small, '[2024-01-01 10:00]\n[# id=s1 #]\nsmall');
  const tab = (id, p) => ({ id, path: p, title: path.basename(p), isModified: false, scrollPosition: 0, type: 'notes' });
  writeWorkspace(data.appData, {
    rightTabs: [tab('small', small), tab('big', big)],
    activeRightTab: 'small',
    settings: { showTodoPanel: false },
  });
  const app = await startProgram(data.home);
  const { driver } = app;
  try {
    await driver.manage().setTimeouts({ script: 900000 });
    await page(driver, PAGE_HELPERS);
    // The records the floor draws (the list renders only the cards in view,
    // so they come from the generated file, not from the page).
    await page(
      driver,
      `async (records) => {
        window.__tab = (id) => document.querySelector('.tab[data-tab-id="' + id + '"]').click();
        window.__tab('big');
        await new Promise((r) => setTimeout(r, 2000));
        window.__records = records;
        const shown = Number(document.querySelector('.notes-panel .note-card')?.getAttribute('aria-setsize'));
        window.__tab('small');
        await window.__frame();
        return shown;
      }`,
      made.records,
    ).then((n) => {
      if (n !== NOTES) throw new Error(`the big tab shows ${n} notes`);
    });

    const times = { render: [], renderFloor: [], key: [], keyFloor: [], add: [], addFloor: [] };
    // The floor of 100,000 cards by hand takes long: fewer runs there.
    const runs = NOTES > 5000 ? Math.min(RUNS, 3) : RUNS;
    for (let run = 0; run < runs; run++) {
      const one = await page(
      driver,
      `async (runs) => {
        const out = { render: [], renderFloor: [], key: [], keyFloor: [], add: [], addFloor: [] };
        const rest = () => new Promise((r) => setTimeout(r, 300));
        const input = () => document.querySelector('.notes-search-input');
        const type = (v) => { const el = input(); el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); };
        for (let i = 0; i < runs; i++) {
          // First render of the tab.
          let t0 = performance.now();
          window.__tab('big');
          await window.__frame();
          out.render.push(performance.now() - t0);
          await rest();

          // One keystroke filtering every card.
          t0 = performance.now();
          type('q');
          await window.__frame();
          out.key.push(performance.now() - t0);
          type('');
          await window.__frame();
          await rest();

          // Adding one note.
          [...document.querySelectorAll('.notes-panel button')].find((b) => b.textContent === '+ Новая заметка').click();
          await window.__frame();
          const area = document.querySelector('.note-add-textarea');
          area.value = 'bench note ' + i;
          area.dispatchEvent(new Event('input', { bubbles: true }));
          await window.__frame();
          const save = [...document.querySelectorAll('.note-add-form button')].find((b) => b.textContent === 'Сохранить');
          t0 = performance.now();
          save.click();
          await window.__frame();
          out.add.push(performance.now() - t0);
          window.__tab('small');
          await window.__frame();
          await rest();

          // The floor: the same cards by hand, then the same changes.
          const { panel, list } = window.__plainList();
          t0 = performance.now();
          const nodes = window.__records.map((n) => list.appendChild(window.__plainCard(n)));
          await window.__frame();
          out.renderFloor.push(performance.now() - t0);
          await rest();
          t0 = performance.now();
          const q = 'q';
          window.__records.forEach((n, k) => {
            const hay = (n.timestamp + '\\n' + n.content + '\\n' + n.tags.join('\\n')).toLowerCase();
            if (!hay.includes(q)) nodes[k].remove();
          });
          await window.__frame();
          out.keyFloor.push(performance.now() - t0);
          await rest();
          t0 = performance.now();
          list.prepend(window.__plainCard({ timestamp: '2024-05-01 10:00', content: 'bench note', tags: [] }));
          await window.__frame();
          out.addFloor.push(performance.now() - t0);
          panel.remove();
          await rest();
        }
        return out;
      }`,
      1,
      );
      for (const k of Object.keys(times)) times[k].push(...one[k]);
    }
    console.log(`notes tab of ${NOTES} notes, median of ${runs} runs`);
    report('first render of the tab', median(times.render), median(times.renderFloor), { ratio: 1.5 });
    // The targets hold at 5,000 notes; larger tabs print their figures.
    const target = NOTES <= 5000 ? { ms: 16 } : null;
    report('one keystroke in the search', median(times.key), median(times.keyFloor), target);
    report('adding one note', median(times.add), median(times.addFloor), target);
  } finally {
    await app.close();
    data.remove();
  }
}

async function browserBench() {
  const dav = await startDav('rclone');
  const data = makeDataHome('orv-bench-dav-');
  try {
    mkdirSync(path.join(dav.dataDir, 'folder'), { recursive: true });
    for (let i = 0; i < ENTRIES - 1; i++) writeFileSync(path.join(dav.dataDir, `file ${String(i).padStart(4, '0')}.txt`), 'x'.repeat(i));
    writeWorkspace(data.appData, {
      settings: { showTodoPanel: false, webdavUrl: dav.url, webdavUser: dav.user, webdavPass: dav.pass },
    });
    const app = await startProgram(data.home);
    const { driver } = app;
    try {
      await driver.manage().setTimeouts({ script: 120000 });
      await page(driver, PAGE_HELPERS);
      // Let the restore's first synchronisation of the mirror folder end.
      await new Promise((r) => setTimeout(r, 8000));
      const conn = { url: dav.url, username: dav.user, password: dav.pass, allowInvalidCerts: false };
      const times = await page(
        driver,
        `async (conn, entries, runs) => {
          const out = { list: [], shown: [], floor: [] };
          // The list renders the entries in view; the set size counts them all.
          const rows = () => Number(document.querySelector('.webdav-entry')?.getAttribute('aria-setsize') ?? 0);
          const until = (fn) => new Promise((r) => { const tick = () => (fn() ? r() : setTimeout(tick, 0)); tick(); });
          for (let i = 0; i < runs + 1; i++) {
            let t0 = performance.now();
            const listed = await window.orvHost.invoke('webdav_list', { ...conn, remotePath: '/' });
            if (i > 0) out.list.push(performance.now() - t0);
            if (listed.length < entries) throw new Error('listed ' + listed.length);
            await new Promise((r) => setTimeout(r, 200));
            const button = document.querySelector('.tool-btn[title="Открыть из WebDAV"]');
            t0 = performance.now();
            button.click();
            await until(() => rows() >= entries);
            await window.__frame();
            if (i > 0) out.shown.push(performance.now() - t0);
            document.querySelector('.webdav-close').click();
            await window.__frame();
            await new Promise((r) => setTimeout(r, 200));
            // The floor: the listing, then the same rows built by hand.
            t0 = performance.now();
            const again = await window.orvHost.invoke('webdav_list', { ...conn, remotePath: '/' });
            const box = document.createElement('div');
            box.className = 'webdav-list';
            box.style.cssText = 'position:fixed;left:0;top:0;width:500px;height:600px;overflow:auto;z-index:5000;background:#fff';
            for (const e of again) {
              const row = document.createElement('div');
              row.className = 'webdav-entry';
              row.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg'));
              const name = document.createElement('span');
              name.className = 'entry-name';
              name.textContent = e.name;
              row.appendChild(name);
              box.appendChild(row);
            }
            document.body.appendChild(box);
            await window.__frame();
            if (i > 0) out.floor.push(performance.now() - t0);
            box.remove();
            await new Promise((r) => setTimeout(r, 200));
          }
          return out;
        }`,
        conn,
        ENTRIES,
        RUNS,
      );
      console.log(`browser listing of ${ENTRIES} entries from loopback rclone, median of ${RUNS} runs`);
      const list = median(times.list);
      const shown = median(times.shown);
      const floor = median(times.floor);
      const met = shown <= 1.5 * list ? 'met' : 'NOT MET';
      console.log(`${'listing shown in the browser'.padEnd(30)} ${ms(shown)}   webdav_list alone ${ms(list)}   ratio ${(shown / list).toFixed(2)}   ${met} (within 1.5x)`);
      console.log(`${''.padEnd(30)} plain-DOM floor (listing + rows by hand) ${ms(floor)}   ratio to floor ${(shown / floor).toFixed(2)}`);
    } finally {
      await app.close();
    }
  } finally {
    data.remove();
    await dav.stop();
  }
}

for (const size of SIZES) await notesBench(size);
if (BROWSER) await browserBench();
