/// <reference types="node" />
// A task file as users of other todo.txt tools write it keeps their words
// through one read and write: nothing is added but the id word, nothing
// removed but a repeated word; a key written twice keeps both values. The
// other tools judge it line by line: todo.txt-cli and topydo (when
// installed) read the same projects and contexts on each line as this
// reader does, and the same ones, tags and creation dates before and after
// the write.
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { afterAll, beforeAll, expect, test, vi } from 'vitest';
import { parseTodoFile, serializeTodoFile } from './index';

const TODAY = '2024-05-02';
beforeAll(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(`${TODAY}T12:00:00Z`));
});
afterAll(() => {
  vi.useRealTimers();
});

// A fixed pseudo-random sequence, so the file is the same on every run.
function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const TEXT = ['call', 'mail', 'fix', 'read', 'buy', 'water plants', 'review', 'the', 'report', 'bug', 'team', 'and'];
const OWN = [
  'alice@corp.com', 'bob.smith@mail.example.org', 'C++', 'a+b=c', 'https://x.org/@user/post', 'http://example.com/a+b',
  'me@home', 'me@home.com', '2+2', 'a+b', 'key:@x', 'cc:+p', '+trip@home', '@desk+1', '10:30', 'v1.2', 'e-mail', '(see',
  'notes)', 'https://x.y/?q=+a',
];
const WORDS = [
  '+budget', '+home', '+work', '@phone', '@office', '@home', 'due:2024-06-01', 'due:2024-07-01', 'rec:+1w', 'rec:+2w',
  'rec:1m', 't:2024-05-20', 't:2024-06-15', 'pri:A', 'lbl:work', 'lbl:home', 'lbl:home',
];

function generatedFile(lines: number): string {
  const next = random(20240502);
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(next() * xs.length)];
  const out: string[] = [];
  for (let n = 0; n < lines; n++) {
    const parts: string[] = [];
    const done = next() < 0.15;
    if (done) parts.push('x', '2024-04-' + String(1 + Math.floor(next() * 28)).padStart(2, '0'));
    if (next() < 0.3) parts.push(`(${pick(['A', 'B', 'C'])})`);
    if (next() < 0.6) parts.push('2024-03-' + String(1 + Math.floor(next() * 28)).padStart(2, '0'));
    const words = 2 + Math.floor(next() * 7);
    for (let w = 0; w < words; w++) {
      const r = next();
      parts.push(r < 0.45 ? pick(TEXT) : r < 0.7 ? pick(OWN) : pick(WORDS));
    }
    out.push(parts.join(' '));
  }
  return out.join('\n');
}

// The key:value words the reader finds in a line, as a set.
const keyValues = (line: string) => [...new Set(line.match(/[a-zA-Z]+:\S+/g) ?? [])].sort();

// The words of a line, counted.
function wordCounts(line: string): Map<string, number> {
  const counts = new Map<string, number>();
  for (const w of line.trim().split(/\s+/)) if (w !== '') counts.set(w, (counts.get(w) ?? 0) + 1);
  return counts;
}

function minus(a: Map<string, number>, b: Map<string, number>): string[] {
  const out: string[] = [];
  for (const [w, n] of a) for (let i = b.get(w) ?? 0; i < n; i++) out.push(w);
  return out;
}

// Ten thousand lines take a few seconds on a busy machine.
const LONG = { timeout: 60_000 };

test('a generated 10,000-line file keeps every word of its lines through one read and write', LONG, () => {
  const key = '/home/me/todo.txt';
  const text = generatedFile(10_000);
  const before = text.split('\n');
  const tasks = parseTodoFile(text, key);
  const written = serializeTodoFile(tasks);
  expect(written.endsWith('\n')).toBe(true);
  const after = written.slice(0, -1).split('\n');
  expect(after).toHaveLength(before.length);
  const problems: string[] = [];
  for (let i = 0; i < before.length; i++) {
    const was = wordCounts(before[i]);
    const now = wordCounts(after[i]);
    const task = tasks[i];
    const added = minus(now, was).filter((w) => w !== `id:${key}-${i}`);
    // A word the line still holds, or a project or context word whose name
    // another word of the line already yields, is written once.
    const removed = minus(was, now).filter((w) => {
      if (now.has(w)) return false;
      if (!/^[+@]./.test(w)) return true;
      const names = w[0] === '+' ? task.projects : task.contexts;
      const elsewhere = (was.get(w) ?? 0) > 1 || [...was.keys()].some((o) => o !== w && o.includes(w));
      return !(names.includes(w.slice(1)) && elsewhere);
    });
    if (added.length || removed.length) problems.push(`${before[i]} -> ${after[i]} (added ${added}, removed ${removed})`);
    const values = keyValues(after[i]).filter((w) => w !== `id:${key}-${i}`);
    if (values.join(' ') !== keyValues(before[i]).join(' ')) problems.push(`${before[i]} -> ${after[i]} (key:value words differ)`);
  }
  expect(problems.slice(0, 10)).toEqual([]);
  expect(after.filter((l) => l.includes(TODAY))).toEqual([]);
  // A second read gives the same tasks.
  const again = parseTodoFile(after.join('\n'), key);
  expect(again.map(({ raw: _r, ...t }) => t)).toEqual(tasks.map(({ raw: _r, ...t }) => t));
});

// Sorted, without repeats.
const names = (list: readonly string[]) => [...new Set(list)].sort().join(' ');
const generated = generatedFile(10_000);
const generatedTasks = () => parseTodoFile(generated, '/home/me/todo.txt');

const cli = spawnSync('todo-txt', ['-h'], { encoding: 'utf8' }).status === 0;

test.skipIf(!cli)('todo.txt-cli reads the same projects and contexts on every line as this reader, before and after one write', LONG, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-todotxt-'));
  try {
    // Its listing marks each project and context word with colours; here
    // with control characters, which the file never holds.
    const config = path.join(dir, 'config');
    fs.writeFileSync(
      config,
      [
        `export TODO_DIR=${dir}`,
        `export TODO_FILE=${dir}/todo.txt`,
        `export DONE_FILE=${dir}/done.txt`,
        `export REPORT_FILE=${dir}/report.txt`,
        "export PRI_A='' PRI_B='' PRI_C='' PRI_X='' COLOR_DONE=''",
        "export COLOR_PROJECT='\x01' COLOR_CONTEXT='\x03' DEFAULT='\x02'",
        '',
      ].join('\n'),
    );
    // Line number to its projects and contexts.
    const lists = () => {
      const out = spawnSync('todo-txt', ['-d', config, 'ls'], { encoding: 'utf8', maxBuffer: 64 << 20 }).stdout;
      const byLine = new Map<number, { projects: string; contexts: string }>();
      for (const row of out.split('\n')) {
        const m = /^(\d+) (.*)$/.exec(row);
        if (!m) continue;
        const words = (mark: string) => names([...m[2].matchAll(new RegExp(`${mark}.(\\S*?)\x02`, 'g'))].map((w) => w[1]));
        byLine.set(Number(m[1]), { projects: words('\x01'), contexts: words('\x03') });
      }
      return byLine;
    };
    fs.writeFileSync(path.join(dir, 'todo.txt'), generated + '\n');
    const before = lists();
    expect(before.size).toBe(10_000);
    const tasks = generatedTasks();
    // It takes a word that begins with the sign and ends in a letter, digit or "_".
    const itsOwn = (list: readonly string[]) => names(list.filter((n) => /[A-Za-z0-9_]$/.test(n)));
    const differ: string[] = [];
    tasks.forEach((t, i) => {
      const its = before.get(i + 1);
      const ours = { projects: itsOwn(t.projects), contexts: itsOwn(t.contexts) };
      if (its?.projects !== ours.projects || its?.contexts !== ours.contexts) {
        differ.push(`${t.raw}: ${JSON.stringify(its)} here ${JSON.stringify(ours)}`);
      }
    });
    expect(differ.slice(0, 10)).toEqual([]);
    expect([...before.values()].some((l) => l.projects.includes('trip@home'))).toBe(true);
    fs.writeFileSync(path.join(dir, 'todo.txt'), serializeTodoFile(tasks));
    const after = lists();
    const changed = [...before].filter(([n, l]) => JSON.stringify(after.get(n)) !== JSON.stringify(l));
    expect(changed.slice(0, 10).map(([n, l]) => `${n}: ${JSON.stringify(l)} -> ${JSON.stringify(after.get(n))}`)).toEqual([]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

const topydo = spawnSync('topydo', ['--version'], { encoding: 'utf8' }).status === 0;

test.skipIf(!topydo)('topydo reads the same names on every line as this reader, and the same names, tags and creation dates after one write', LONG, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-topydo-'));
  try {
    const config = path.join(dir, 'topydo.conf');
    fs.writeFileSync(config, '[topydo]\nidentifiers = linenumber\n');
    const file = path.join(dir, 'todo.txt');
    interface Item {
      source: string;
      creation_date: string | null;
      projects: string[];
      contexts: string[];
      tags: Array<[string, string]>;
    }
    // Every todo as topydo reads it; the id word left out of the tags, and a
    // word written twice counted once, as the writer writes it.
    const items = (): Item[] =>
      JSON.parse(
        spawnSync('topydo', ['-c', config, '-t', file, 'ls', '-x', '-f', 'json'], {
          encoding: 'utf8',
          env: { ...process.env, HOME: dir },
          maxBuffer: 256 << 20,
        }).stdout,
      );
    const reading = (it: Item) => ({
      created: it.creation_date,
      projects: names(it.projects),
      contexts: names(it.contexts),
      tags: names(it.tags.filter(([k]) => k !== 'id').map(([k, v]) => `${k}:${v}`)),
    });
    fs.writeFileSync(file, generated + '\n');
    // Before the write, by the line's text; after it, by its id word.
    const bySource = new Map(items().map((it) => [it.source, reading(it)]));
    const lines = generated.split('\n');
    const tasks = generatedTasks();
    const differ: string[] = [];
    tasks.forEach((t, i) => {
      const its = bySource.get(lines[i].trim());
      if (its?.projects !== names(t.projects) || its?.contexts !== names(t.contexts)) {
        differ.push(`${lines[i]}: ${JSON.stringify(its)} here ${names(t.projects)} / ${names(t.contexts)}`);
      }
    });
    expect(differ.slice(0, 10)).toEqual([]);
    expect([...bySource.values()].some((r) => r.created === null)).toBe(true);
    expect([...bySource.values()].some((r) => /lbl:home.* lbl:work|due:2024-06-01 due:2024-07-01/.test(r.tags))).toBe(true);
    fs.writeFileSync(file, serializeTodoFile(tasks));
    const after = new Map<number, ReturnType<typeof reading>>();
    for (const it of items()) {
      const id = it.tags.find(([k]) => k === 'id')?.[1] ?? '';
      after.set(Number(/-(\d+)$/.exec(id)?.[1] ?? -1), reading(it));
    }
    expect(after.size).toBe(10_000);
    const changed = lines
      .map((l, i) => [l, bySource.get(l.trim()), after.get(i)] as const)
      .filter(([, was, now]) => JSON.stringify(was) !== JSON.stringify(now));
    expect(changed.slice(0, 10).map(([l, was, now]) => `${l}: ${JSON.stringify(was)} -> ${JSON.stringify(now)}`)).toEqual([]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
