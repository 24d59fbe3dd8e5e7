// Write-then-read properties of both formats over generated input.
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  isNoteMetaPayload,
  parseNotesFile,
  parseTaskLine,
  parseTodoFile,
  serializeNotes,
  serializeTask,
  serializeTodoFile,
  utcToday,
  type Note,
  type Task,
} from './index';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2024, 4, 2, 9, 10, 11));
});
afterEach(() => {
  vi.useRealTimers();
});

// A fixed seed keeps the run deterministic; raise numRuns locally to search wider.
const RUNS = { numRuns: 300, seed: 20240502 };

const taskFields = (t: Task) => {
  const { raw: _raw, creationDateImplied: _implied, ...rest } = t;
  return rest;
};
// A line read without a creation date is written without one, unless it
// also holds another id inside a longer word and begins with what would
// read as a head item: then the date keeps the text out of the head.
const sameDate = (first: Task, second: Task) => {
  if (!first.raw.includes('id:')) expect(second.creationDateImplied).toBe(first.creationDateImplied);
};
const noteFields = (n: Note) => {
  const { raw: _raw, ...rest } = n;
  return rest;
};

// Pieces that the line grammar gives meaning to, so generated lines hit it.
const linePiece = fc.oneof(
  fc.constantFrom(
    'x ', 'x', 'X ', '(A) ', '(B)', '(z) ', '2024-05-01 ', '2024-05-01', '1999-99-99 ', ' ', '  ', '\t', '\u00a0', '\u3000', '\uFEFF',
    '\r', '\n', '+', '@', ':', '+p', '@c', '+a@b', '@a+b', 'due:2024-05-03', 'k:v', 'k:w', 'a:b:c', 'cc:@bob', 'cc:+p', 'rec:1w',
    't:2024-06-01', 'mod:2024-05-02-09:10:11', 'del:1', 'del:0', 'id:abc', 'id:a+b', 'id:', 'C++', 'me@home', 'word', 'é', '😀', '%',
  ),
  fc.string({ maxLength: 6 }),
);
const line = fc.array(linePiece, { maxLength: 14 }).map((p) => p.join(''));

describe('task lines', () => {
  test('a line read, written and read again gives the same record and the same line', () => {
    fc.assert(
      fc.property(fc.oneof(line, fc.string({ maxLength: 40 })), (text) => {
        const first = parseTaskLine(text, 'fallback-0');
        const written = serializeTask(first);
        expect(written).not.toMatch(/\n/);
        const second = parseTaskLine(written, 'other-1');
        expect(taskFields(second)).toEqual(taskFields(first));
        sameDate(first, second);
        expect(serializeTask(second)).toBe(written);
      }),
      RUNS,
    );
  });

  test('a task file read, written and read again gives the same list', () => {
    const fileKey = fc.oneof(fc.constantFrom('/home/me/todo.txt', 'C:\\My Docs\\to do+@.txt', 'temp:1', '100%/x'), fc.string({ maxLength: 12 }));
    fc.assert(
      fc.property(fc.array(line, { maxLength: 12 }), fileKey, (lines, key) => {
        const first = parseTodoFile(lines.join('\n'), key);
        expect(new Set(first.map((t) => t.id)).size).toBe(first.length);
        const second = parseTodoFile(serializeTodoFile(first), key);
        expect(second.map(taskFields)).toEqual(first.map(taskFields));
        first.forEach((t, i) => sameDate(t, second[i]));
      }),
      RUNS,
    );
  });

  // Records as the interface builds them, within what the line form can hold.
  const name = fc.stringMatching(/^[a-z0-9_.\-]{1,6}$/);
  const date = fc.constantFrom('2024-05-01', '2023-12-31', '2025-02-28');
  const token = fc.oneof(fc.stringMatching(/^[a-zA-Z0-9.,!?()\-]{1,6}$/), date, fc.constantFrom('(A)', 'x', 'X', '2024-05-01'));
  const taskRecord = fc
    .record({
      completed: fc.boolean(),
      priority: fc.option(fc.constantFrom('A', 'B', 'Z'), { nil: null }),
      completionDate: fc.option(date, { nil: null }),
      creationDate: fc.option(date, { nil: null }),
      description: fc.array(token, { maxLength: 5 }).map((w) => w.join(' ')),
      projects: fc.uniqueArray(name, { maxLength: 3 }),
      contexts: fc.uniqueArray(name, { maxLength: 3 }),
      tags: fc.dictionary(
        fc.stringMatching(/^[a-zA-Z]{1,5}$/).filter((k) => !['rec', 't', 'mod', 'del', 'id'].includes(k)),
        fc.stringMatching(/^[a-zA-Z0-9:\-]{1,8}$/),
        { maxKeys: 3 },
      ),
      rec: fc.option(fc.constantFrom('1d', '2w', '3m', '1y'), { nil: null }),
      threshold: fc.option(date, { nil: null }),
      mod: fc.option(fc.constant('2024-05-02-09:10:11'), { nil: null }),
      del: fc.boolean(),
      implied: fc.boolean(),
    })
    .map(({ implied, ...r }) => {
      const task = {
        ...r,
        // The line form has no place for a completed task's creation date
        // without its completion date; an open task without one reads as
        // created today, a date its line is written without.
        completionDate: r.completed ? r.completionDate : null,
        creationDate: r.completed ? (r.completionDate ? r.creationDate : null) : (r.creationDate ?? '2024-05-01'),
      };
      return !r.completed && implied ? { ...task, creationDate: utcToday(), creationDateImplied: true as const } : task;
    });

  test('any list of such tasks written and read again is the same list', () => {
    fc.assert(
      fc.property(fc.array(taskRecord, { maxLength: 8 }), (records) => {
        const tasks: Task[] = records.map((r, i) => ({ id: `id${i}`, raw: '', ...r, fileOrder: i }));
        const back = parseTodoFile(serializeTodoFile(tasks), 'k');
        expect(back.map(taskFields)).toEqual(tasks.map(taskFields));
        expect(back.map((t) => t.creationDateImplied)).toEqual(tasks.map((t) => t.creationDateImplied));
      }),
      RUNS,
    );
  });
});

describe('notes files', () => {
  const notePiece = fc.oneof(
    fc.constantFrom(
      '[2024-05-01 10:20]', '[2024-05-01]', '[2024-05-01\t10:20]', '[2024-05-01  10:20]', '[10:20]', '[# id=a mod=2024-05-01-10:20:30 @c +p #]',
      '[# +p #]', '[# @c #]', '[# hello #]', '[# del=1 #]', '[# id=b #]', '[#+a@b#]', '[# @a+b id=x+y #]', ' [# +q #]', '[# +x #y #]', 'text [# +old #]',
      '\n', '\n\n', '\r\n', ' ', '\t', '\uFEFF', 'text', '+p', '@c', '#', '[#', '#]', 'Новая',
    ),
    fc.string({ maxLength: 5 }),
  );
  const notesText = fc.array(notePiece, { maxLength: 16 }).map((p) => p.join(''));

  test('a file read, written and read again gives the same notes', () => {
    fc.assert(
      fc.property(notesText, (body) => {
        // Text before the first header is stamped with the time of writing,
        // so each generated file begins with a header.
        const first = parseNotesFile('[2024-04-30 08:00]\n' + body);
        // A text line left in the form of a meta line or a header (what
        // remains after an older trailing tag is cut off) reads as such next
        // time: the format cannot hold it.
        const held = (l: string) => {
          const m = /^\[#([^#]*)#\]$/.exec(l);
          return !(m && isNoteMetaPayload(m[1].trim())) && !/^\[\d{4}-\d{2}-\d{2}(?:\s+\d{2}:\d{2})?\]/.test(l);
        };
        // So can blank lines left at the end of a text by that cut.
        fc.pre(first.every((n) => n.content.split('\n').every(held) && n.content === n.content.trimEnd()));
        const written = serializeNotes(first);
        const second = parseNotesFile(written);
        expect(second.map(noteFields)).toEqual(first.map(noteFields));
        expect(serializeNotes(second)).toBe(written);
      }),
      RUNS,
    );
  });

  const metaName = fc.stringMatching(/^[a-zA-Zа-я0-9_.\-]{1,6}$/);
  const contentLine = fc.oneof(
    fc.stringMatching(/^[^\n\r\u2028\u2029\[]{0,12}$/),
    fc.constantFrom('[# hello #]', 'a [# b', '[x]', '+p @c in text', '[2024-05-01', ''),
  );
  const noteRecord = fc.record({
    id: fc.uuid(),
    timestamp: fc.constantFrom('2024-05-01 10:20', '2024-05-01', '1999-12-31 23:59'),
    content: fc.array(contentLine, { maxLength: 4 }).map((l) => l.join('\n').trimEnd()),
    projects: fc.array(metaName, { maxLength: 3 }),
    contexts: fc.array(metaName, { maxLength: 3 }),
    mod: fc.constantFrom('2024-05-01-10:20:30', ''),
    del: fc.boolean(),
  });

  test('any list of notes within the format written and read again is the same list', () => {
    fc.assert(
      fc.property(fc.array(noteRecord, { maxLength: 6 }), (records) => {
        const notes: Note[] = records.map((r) => ({
          ...r,
          raw: '',
          tags: {},
          mod: r.mod || r.timestamp.replace(' ', '-'),
        }));
        const back = parseNotesFile(serializeNotes(notes));
        expect(back.map(noteFields)).toEqual(notes.map(noteFields));
      }),
      RUNS,
    );
  });
});
