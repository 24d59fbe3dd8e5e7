// Times the task file and notes file readers and writers on generated files.
import { parseNotesFile, parseTodoFile, serializeNotes, serializeTodoFile } from '../../web/model/index';

// A small deterministic generator, so every run times the same text.
let seed = 20240502;
const rand = () => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return seed / 0x100000000;
};
const pick = <T>(xs: T[]): T => xs[Math.floor(rand() * xs.length)];
const pad = (n: number) => String(n).padStart(2, '0');
const date = () => `20${pad(20 + Math.floor(rand() * 6))}-${pad(1 + Math.floor(rand() * 12))}-${pad(1 + Math.floor(rand() * 28))}`;
const stamp = () => `${date()}-${pad(Math.floor(rand() * 24))}:${pad(Math.floor(rand() * 60))}:${pad(Math.floor(rand() * 60))}`;
const WORDS = ['call', 'mum', 'buy', 'milk', 'review', 'report', 'позвонить', 'маме', 'fix', 'bug', 'in', 'the', 'parser', 'plan', 'trip', 'C++', 'me@home'];
const text = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');

function todoFile(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    const parts: string[] = [];
    const done = rand() < 0.3;
    if (done) parts.push('x', date());
    if (rand() < 0.4) parts.push(`(${pick(['A', 'B', 'C'])})`);
    if (rand() < 0.8) parts.push(date());
    parts.push(text(2 + Math.floor(rand() * 6)));
    if (rand() < 0.6) parts.push('+' + pick(['work', 'home', 'проект', 'garden']));
    if (rand() < 0.5) parts.push('@' + pick(['phone', 'pc', 'office']));
    if (rand() < 0.4) parts.push('due:' + date());
    if (rand() < 0.1) parts.push('rec:' + pick(['1d', '2w', '1m', '1y']));
    if (rand() < 0.1) parts.push('t:' + date());
    if (rand() < 0.7) parts.push('mod:' + stamp());
    if (rand() < 0.05) parts.push('del:1');
    if (rand() < 0.8) parts.push('id:' + (20240000000000000 + i));
    out.push(parts.join(' '));
    if (rand() < 0.02) out.push('');
  }
  return out.join('\n');
}

function notesFile(notes: number): string {
  const out: string[] = [];
  for (let i = 0; i < notes; i++) {
    const lines = [`[${date()} ${pad(Math.floor(rand() * 24))}:${pad(Math.floor(rand() * 60))}]`];
    if (rand() < 0.9) {
      const items = [`id=${i.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`, `mod=${stamp()}`];
      if (rand() < 0.05) items.push('del=1');
      if (rand() < 0.5) items.push('@' + pick(['work', 'home']));
      if (rand() < 0.5) items.push('+' + pick(['idea', 'книга', 'trip']));
      lines.push(`[# ${items.join(' ')} #]`);
    }
    const n = 1 + Math.floor(rand() * 4);
    for (let k = 0; k < n; k++) lines.push(rand() < 0.15 ? '' : text(3 + Math.floor(rand() * 10)));
    if (rand() < 0.05) lines.push(`old style [# +${pick(['a', 'b'])} #]`);
    out.push(lines.join('\n'));
  }
  return out.join('\n\n');
}

function median(run: () => unknown, rounds: number): number {
  const times: number[] = [];
  run(); // warm-up
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    run();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const ROUNDS = 9;
const TARGET_MS = 150;
const ms = (x: number) => x.toFixed(1).padStart(7) + ' ms';

// The least any line reader does: split, trim, one pattern scan and one
// record per line. Its time shows how fast this machine is at the moment.
function referenceLoop(text: string): unknown[] {
  const out: unknown[] = [];
  const re = /\+\S+/g;
  for (const l of text.split('\n')) {
    const t = l.trim();
    const names: string[] = [];
    re.lastIndex = 0;
    for (let m = re.exec(t); m; m = re.exec(t)) names.push(m[0].slice(1));
    out.push({ t, names, d: t.replace(/\s+/g, ' ') });
  }
  return out;
}

const rows: Array<[string, number, number, number]> = [];
let reference = 0;
{
  const small = todoFile(10_000);
  const big = todoFile(100_000);
  reference = median(() => referenceLoop(big), ROUNDS);
  const smallTasks = parseTodoFile(small, '/home/me/todo.txt');
  const bigTasks = parseTodoFile(big, '/home/me/todo.txt');
  rows.push([
    'parseTodoFile',
    median(() => parseTodoFile(small, '/home/me/todo.txt'), ROUNDS),
    median(() => parseTodoFile(big, '/home/me/todo.txt'), ROUNDS),
    bigTasks.length,
  ]);
  rows.push(['serializeTodoFile', median(() => serializeTodoFile(smallTasks), ROUNDS), median(() => serializeTodoFile(bigTasks), ROUNDS), bigTasks.length]);
}
{
  const small = notesFile(2_000);
  const big = notesFile(20_000);
  const smallNotes = parseNotesFile(small);
  const bigNotes = parseNotesFile(big);
  rows.push(['parseNotesFile', median(() => parseNotesFile(small), ROUNDS), median(() => parseNotesFile(big), ROUNDS), bigNotes.length]);
  rows.push(['serializeNotes', median(() => serializeNotes(smallNotes), ROUNDS), median(() => serializeNotes(bigNotes), ROUNDS), bigNotes.length]);
}

console.log(`formats: median of ${ROUNDS} runs, Node ${process.versions.node}`);
console.log('operation           small (1/10)   full          records   ratio  target');
for (const [name, small, big, count] of rows) {
  const ratio = big / small;
  const pass = big < TARGET_MS && ratio <= 12;
  console.log(
    `${name.padEnd(18)} ${ms(small)}     ${ms(big)}   ${String(count).padStart(7)}   ${ratio.toFixed(1).padStart(5)}x  ${pass ? 'ok' : 'MISSED'}`,
  );
}
console.log(`reference loop over the 100,000 lines: ${ms(reference).trim()} (machine speed; the figures above are ${rows.map((r) => (r[2] / reference).toFixed(1) + 'x').join(', ')} of it)`);
console.log(`full = 100,000 task lines / 20,000 notes; target under ${TARGET_MS} ms and within 12x of the 1/10 size`);
