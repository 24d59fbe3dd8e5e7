import path from 'node:path';
import { readFileSync, writeFileSync } from 'node:fs';
import { makeDataHome, page, setViewport, startProgram, until } from './frame-support.mjs';
import { workspaceWithTaskFile } from './tasks-support.mjs';
const dir = process.argv[2];
const files = [path.join(dir, 'a10k.txt'), path.join(dir, 'b10k.txt')];
const data = makeDataHome('orv-diag-');
workspaceWithTaskFile(data.appData, files[0]);
const file = path.join(data.appData, 'QuillbrambleOrv', 'session.json');
const s = JSON.parse(readFileSync(file, 'utf8'));
s.leftTabs.push({ id: 'tab-b', path: files[1], title: 'b.txt', isModified: false, scrollPosition: 0, type: 'todo' });
writeFileSync(file, JSON.stringify(s, null, 2));
const app = await startProgram(data.home);
try {
  await setViewport(app.driver, 1200, 800);
  await until(() => app.driver.executeScript(`const c = document.querySelector('.task-counter'); return c && / из [1-9]\\d{3}/.test(c.textContent)`), 60000, 'read');
  await new Promise((r) => setTimeout(r, 2000));
  const out = await page(app.driver, `async () => {
    const tick = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
    const res = [];
    let layouts = 0;
    const orig = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function () { layouts++; return orig.call(this); };
    for (let i = 0; i < 4; i++) {
      const tab = i % 2 === 0 ? 'tab-b' : 'tab-1';
      layouts = 0;
      const t0 = performance.now();
      document.querySelector('.tab-bar [data-tab-id="' + tab + '"]').click();
      const t1 = performance.now();
      await tick();
      const t2 = performance.now();
      document.body.offsetHeight;
      const t3 = performance.now();
      res.push([Math.round(t1 - t0), Math.round(t2 - t1), Math.round(t3 - t2), layouts, document.querySelectorAll('.task-row').length]);
      await new Promise((r) => setTimeout(r, 500));
    }
    return res;
  }`);
  console.log(JSON.stringify(out));
} finally { await app.close(); data.remove(); }
