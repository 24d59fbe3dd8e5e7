// The open benchmark's files: a task file of at least 10 MB and the
// workspaces that restore or open it; then the reading of that file in Node,
// whole and in slices.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { parseTodoFile } from '../../web/model/index';
import { defaultSettings } from '../../web/store/session';
import { parseTodoFileSliced } from '../../web/store/slicedRead';
import { todoFile } from '../formats/generate';

const home = process.argv[2];
const file = path.join(home, 'todo.txt');
let text = '';
for (let lines = 100_000; Buffer.byteLength(text) < 10_000_000; lines += 10_000) text = todoFile(lines);
writeFileSync(file, text);
// Two workspaces: one restoring the big file's tab as the active one, one
// with only a small file's tab, from which the benchmark opens the big file.
const tab = { id: 'tab-1', path: file, title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' };
const shown = { ...tab, id: 'tab-0', path: path.join(home, 'small.txt'), title: 'small.txt' };
writeFileSync(shown.path, 'a small task\n');
const workspace = (leftTabs: (typeof tab)[], activeLeftTab: string) => ({
  leftTabs, rightTabs: [], activeLeftTab, activeRightTab: null, splitterPosition: 0.5,
  filters: [], searchQuery: '', tasks: {}, notes: {}, settings: { ...defaultSettings(), theme: 'light' },
  calendar: { open: false, selectedDate: null, view: 'month' }, windowState: null,
});
const dir = path.join(home, 'com.quillbramble.orv', 'QuillbrambleOrv');
mkdirSync(dir, { recursive: true });
writeFileSync(path.join(home, 'session.restore.json'), JSON.stringify(workspace([shown, tab], tab.id), null, 2));
writeFileSync(path.join(home, 'session.open.json'), JSON.stringify(workspace([shown], shown.id), null, 2));
// The live tasks the panel counts once the whole file is read.
writeFileSync(path.join(home, 'live'), String(parseTodoFile(text, file).filter((t) => !t.del).length));

const times: number[] = [];
let count = 0;
for (let i = 0; i < 3; i++) {
  const t = performance.now();
  count = parseTodoFile(text, file).length;
  times.push(performance.now() - t);
}
times.sort((a, b) => a - b);
let last = performance.now();
let stall = 0;
const ticker = setInterval(() => {
  const now = performance.now();
  stall = Math.max(stall, now - last);
  last = now;
}, 0);
const t = performance.now();
await parseTodoFileSliced(text, file);
const sliced = performance.now() - t;
clearInterval(ticker);
console.log(`file of ${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB, ${count} tasks (Node ${process.versions.node}):`);
console.log(`  parseTodoFile whole ${times[1].toFixed(0)} ms (median of 3), holding the thread all along`);
console.log(`  in slices ${sliced.toFixed(0)} ms, the thread's longest stall ${stall.toFixed(0)} ms`);
