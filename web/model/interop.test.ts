/// <reference types="node" />
// A task file as users of other todo.txt tools write it keeps their words
// through one read and write: nothing is added but the creation date and
// the id word, nothing removed but a repeated word; a key written twice
// keeps both values. With todo.txt-cli installed, its project and context
// lists stay the same; with topydo installed, every task keeps its tags.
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
  'me@home', '2+2', 'key:@x', 'cc:+p', '+trip@home', '@desk+1', '10:30', 'v1.2', 'e-mail', '(see', 'notes)',
];
const WORDS = [
  '+budget', '+home', '+work', '@phone', '@office', '@home', 'due:2024-06-01', 'due:2024-07-01', 'rec:+1w', 'rec:1m',
  't:2024-05-20', 't:2024-06-15', 'pri:A', 'lbl:work', 'lbl:home', 'lbl:home',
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
    const added = minus(now, was).filter((w) => w !== `id:${key}-${i}` && !(w === TODAY && !/^(x \S+ )?(\([A-Z]\) )?\d{4}-/.test(before[i])));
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
  // A second read gives the same tasks.
  const again = parseTodoFile(after.join('\n'), key);
  expect(again.map(({ raw: _r, ...t }) => t)).toEqual(tasks.map(({ raw: _r, ...t }) => t));
});

const cli = spawnSync('todo-txt', ['-h'], { encoding: 'utf8' }).status === 0;

test.skipIf(!cli)('todo.txt-cli lists the same projects and contexts before and after one write', LONG, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-todotxt-'));
  try {
    const config = path.join(dir, 'config');
    fs.writeFileSync(
      config,
      `export TODO_DIR=${dir}\nexport TODO_FILE=${dir}/todo.txt\nexport DONE_FILE=${dir}/done.txt\nexport REPORT_FILE=${dir}/report.txt\n`,
    );
    const list = (what: string) => spawnSync('todo-txt', ['-d', config, what], { encoding: 'utf8' }).stdout;
    const text = generatedFile(10_000);
    fs.writeFileSync(path.join(dir, 'todo.txt'), text + '\n');
    const projects = list('listproj');
    const contexts = list('listcon');
    expect(projects).toContain('+budget');
    fs.writeFileSync(path.join(dir, 'todo.txt'), serializeTodoFile(parseTodoFile(text, '/home/me/todo.txt')) + '\n');
    expect(list('listproj')).toBe(projects);
    expect(list('listcon')).toBe(contexts);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

const topydo = spawnSync('topydo', ['--version'], { encoding: 'utf8' }).status === 0;

test.skipIf(!topydo)('topydo reads every value of every key of each line before and after one write', LONG, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-topydo-'));
  try {
    const config = path.join(dir, 'topydo.conf');
    fs.writeFileSync(config, '[topydo]\nidentifiers = linenumber\n');
    const file = path.join(dir, 'todo.txt');
    // Line number to its tags, as topydo lists them (the id word left out;
    // a word written twice counts once, as the writer writes it).
    const tags = () => {
      const out = spawnSync('topydo', ['-c', config, '-t', file, 'ls', '-x', '-F', '%i|%K'], {
        encoding: 'utf8',
        env: { ...process.env, HOME: dir },
        maxBuffer: 64 << 20,
      }).stdout;
      const byLine = new Map<string, string>();
      for (const row of out.split('\n').filter(Boolean)) {
        const [n, list] = row.split('|');
        byLine.set(n.trim(), [...new Set(list.split(' ').filter((w) => w !== '' && !w.startsWith('id:')))].sort().join(' '));
      }
      return byLine;
    };
    const text = generatedFile(10_000);
    fs.writeFileSync(file, text + '\n');
    const before = tags();
    expect(before.size).toBe(10_000);
    expect([...before.values()].some((t) => /lbl:home.* lbl:work|due:2024-06-01 due:2024-07-01/.test(t))).toBe(true);
    fs.writeFileSync(file, serializeTodoFile(parseTodoFile(text, '/home/me/todo.txt')));
    const after = tags();
    const differ = [...before].filter(([n, t]) => after.get(n) !== t).map(([n, t]) => `${n}: ${t} -> ${after.get(n)}`);
    expect(differ.slice(0, 10)).toEqual([]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
