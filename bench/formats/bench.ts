// Times the task file and notes file readers and writers on generated files.
import { parseNotesFile, parseTodoFile, serializeNotes, serializeTodoFile } from '../../web/model/index';
import { notesFile, todoFile } from './generate';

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
