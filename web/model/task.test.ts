import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  advanceByRecurrence,
  makeModTimestamp,
  makeTaskId,
  parseTaskLine,
  parseTodoFile,
  serializeTask,
  serializeTodoFile,
  utcToday,
  type Task,
} from './index';

// 2024-05-02 09:10:11.012 local time; UTC today differs from local today in
// zones far enough east or west, which the clock tests below take into account.
const NOW = new Date(2024, 4, 2, 9, 10, 11, 12);
const TODAY = `${NOW.getUTCFullYear()}-${String(NOW.getUTCMonth() + 1).padStart(2, '0')}-${String(NOW.getUTCDate()).padStart(2, '0')}`;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
});

const fields = (t: Task) => {
  const { raw: _raw, fileOrder: _order, ...rest } = t;
  return rest;
};

describe('clock helpers', () => {
  test('stamps and identifiers use local time, today uses UTC', () => {
    expect(makeModTimestamp()).toBe('2024-05-02-09:10:11');
    expect(makeTaskId()).toBe('20240502091011012');
    // A second task in the same millisecond still gets an id of its own.
    expect(makeTaskId()).toBe('20240502091011013');
    expect(utcToday()).toBe(TODAY);
    vi.setSystemTime(new Date(Date.UTC(2023, 11, 31, 23, 59, 59)));
    expect(utcToday()).toBe('2023-12-31');
  });

  test('a burst of ids stays unique past a second ahead of the clock; a clock set back is followed', () => {
    // A whole file written for the first time takes thousands at once.
    vi.setSystemTime(new Date(2024, 4, 2, 10, 0, 0, 0));
    const burst = Array.from({ length: 3000 }, () => makeTaskId());
    expect(new Set(burst).size).toBe(3000);
    expect(burst.at(-1)).toBe('20240502100002999');
    vi.setSystemTime(NOW);
    expect(makeTaskId()).toBe('20240502091011012');
  });
});

describe('parseTaskLine', () => {
  const cases: Array<[string, Partial<Task>]> = [
    [
      'x 2024-05-02 2024-05-01 Review +proj @home due:2024-05-10',
      {
        completed: true,
        completionDate: '2024-05-02',
        creationDate: '2024-05-01',
        priority: null,
        description: 'Review',
        projects: ['proj'],
        contexts: ['home'],
        tags: { due: '2024-05-10' },
        id: 'FB',
      },
    ],
    ['x (A) 2024-05-02 2024-05-01 Review', { completed: true, priority: 'A', completionDate: '2024-05-02', creationDate: '2024-05-01', description: 'Review' }],
    ['x 2024-05-02 (A) 2024-05-01 Review', { completed: true, priority: 'A', completionDate: '2024-05-02', creationDate: '2024-05-01', description: 'Review' }],
    ['2024-05-01 2024-06-01 dentist', { completed: false, creationDate: '2024-05-01', description: '2024-06-01 dentist' }],
    ['(A)', { completed: false, priority: null, description: '(A)', creationDate: TODAY }],
    ['(A)\tcall', { priority: 'A', description: 'call' }],
    ['2024-05-01', { completed: false, creationDate: TODAY, description: '2024-05-01' }],
    ['x', { completed: false, description: 'x', creationDate: TODAY }],
    ['X 2024-05-02 done', { completed: false, creationDate: TODAY, description: 'X 2024-05-02 done' }],
    ['x\t2024-05-02 done', { completed: false, description: 'x 2024-05-02 done' }],
    ['x 2024-05-02', { completed: true, description: '2024-05-02', completionDate: null, creationDate: null }],
    ['x 2024-05-02 2024-05-01 2024-04-30 a', { completionDate: '2024-05-02', creationDate: '2024-05-01', description: '2024-04-30 a' }],
    ['time:10:30 and 10:30 and url:a:b', { tags: { time: '10:30', url: 'a:b' }, description: 'and 10:30 and' }],
    ['buy del:0', { del: false, description: 'buy', tags: {} }],
    ['buy del:1 id:abc', { del: true, id: 'abc', description: 'buy' }],
    ['a +p +q +p @c @c', { projects: ['p', 'q'], contexts: ['c'], description: 'a' }],
    ['a k:1 b:2 k:3', { tags: { k: '3', b: '2' }, description: 'a k:1' }],
    ['a rec:1w t:2024-06-01 mod:2024-05-02-09:10:11 id:x id:y', { rec: '1w', threshold: '2024-06-01', mod: '2024-05-02-09:10:11', id: 'y', tags: {} }],
    ['\uFEFF\u00a0 one\u00a0\u00a0two\u3000 ', { description: 'one two' }],
  ];
  test.each(cases)('%j', (line, expected) => {
    expect(parseTaskLine(line, 'FB')).toMatchObject(expected);
  });

  test('raw is the trimmed line; the id falls back or is new', () => {
    expect(parseTaskLine('  a b  ', 'f').raw).toBe('a b');
    const first = parseTaskLine('a', '').id;
    const second = parseTaskLine('a').id;
    expect(first).toMatch(/^2024050209101101\d$/);
    expect(second).toMatch(/^2024050209101101\d$/);
    expect(second).not.toBe(first);
  });

  test('a fallback holding white space, "+" or "@" is encoded so the id word reads back', () => {
    const t = parseTaskLine('call mum', '/home/me/My Tasks+@x.txt-0');
    expect(t.id).toBe('/home/me/My%20Tasks%2B%40x.txt-0');
    const back = parseTaskLine(serializeTask(t));
    expect(fields(back)).toEqual(fields(t));
  });
});

describe('serializeTask', () => {
  const base: Task = {
    id: 'i1',
    raw: '',
    completed: false,
    priority: null,
    completionDate: null,
    creationDate: '2024-05-01',
    description: 'task',
    projects: [],
    contexts: [],
    tags: {},
    rec: null,
    threshold: null,
    mod: null,
    del: false,
  };
  const cases: Array<[string, Partial<Task>, string]> = [
    ['open task', {}, '2024-05-01 task id:i1'],
    [
      'every field',
      {
        completed: true,
        completionDate: '2024-05-02',
        priority: 'B',
        projects: ['p'],
        contexts: ['c'],
        tags: { due: '2024-05-10' },
        rec: '1w',
        threshold: '2024-05-05',
        mod: '2024-05-02-09:10:11',
        del: true,
      },
      'x 2024-05-02 (B) 2024-05-01 task +p @c due:2024-05-10 rec:1w t:2024-05-05 mod:2024-05-02-09:10:11 del:1 id:i1',
    ],
    ['tag already in the description', { description: 'pay due:2024-05-03', tags: { due: '2024-05-03' } }, '2024-05-01 pay due:2024-05-03 id:i1'],
    ['project already in the description', { description: 'do +p now', projects: ['p', 'q'] }, '2024-05-01 do +p now +q id:i1'],
    ['completed without completion date', { completed: true }, 'x 2024-05-01 task id:i1'],
    ['line breaks in the description', { description: 'line one\r\nline two\n\n  three' }, '2024-05-01 line one line two three id:i1'],
    ['a tag that only looks contained in another word', { tags: { data: '10', a: '1' } }, '2024-05-01 task data:10 a:1 id:i1'],
  ];
  test.each(cases)('%s', (_name, change, line) => {
    expect(serializeTask({ ...base, ...change })).toBe(line);
  });

  test.each([
    ['x 2024-05-02 2024-05-01 Review +proj @home due:2024-05-10', 'x 2024-05-02 2024-05-01 Review +proj @home due:2024-05-10 id:FB'],
    ['x (A) 2024-05-02 2024-05-01 Review', 'x 2024-05-02 (A) 2024-05-01 Review id:FB'],
    ['2024-05-01 2024-06-01 dentist', '2024-05-01 2024-06-01 dentist id:FB'],
    ['buy del:0', 'buy id:FB'],
    ['(B) call +p mid @c sentence id:7 mod:m', '(B) call mid sentence +p @c mod:m id:7'],
  ])('read and written back: %j', (line, written) => {
    expect(serializeTask(parseTaskLine(line, 'FB'))).toBe(written);
  });

  test('any record is written, even one whose words undo one another', () => {
    // "a:1 b:2" reads as a second b; with a name holding "+" the writer
    // searches a word order, which must end.
    const task = { ...base, projects: ['C++'], tags: { a: '1 b:2', b: '1' } };
    expect(serializeTask(task)).toBe('2024-05-01 task +C++ a:1 b:2 b:1 id:i1');
    expect(serializeTask({ ...base, contexts: ['+'], tags: { '': 'id:!' } })).toBe('2024-05-01 task @+ :id:! id:i1');
  });

  test('a completed task without completion date reads back with that date as completion date', () => {
    const back = parseTaskLine(serializeTask({ ...base, completed: true }));
    expect(back).toMatchObject({ completed: true, completionDate: '2024-05-01', creationDate: null });
  });

  test('a task never spans two lines of a file', () => {
    const tasks = [
      { ...base, description: 'pasted\nfrom\r\nclipboard', tags: { k: 'v' }, projects: ['a'] },
      { ...base, id: 'i2' },
    ];
    const back = parseTodoFile(serializeTodoFile(tasks), 'f');
    expect(back.map((t) => [t.id, t.description])).toEqual([
      ['i1', 'pasted from clipboard'],
      ['i2', 'task'],
    ]);
  });
});

describe('a line without a creation date', () => {
  // The task shows today as its creation date, but its line is written
  // without one, however it changes; a text that would then read as a head
  // item gets the id word in front of it.
  const cases: Array<[string, string]> = [
    ['buy milk', 'buy milk id:f'],
    ['(A) call +p', '(A) call +p id:f'],
    ['x', 'id:f x'],
    ['x\t2024-05-02 done', 'id:f x 2024-05-02 done'],
    ['(A)', 'id:f (A)'],
    ['2024-05-01', 'id:f 2024-05-01'],
    ['(A) 2024-05-01', '(A) id:f 2024-05-01'],
    ['x\t!k:v rest', 'id:f x !k:v rest'],
    ['x\tme@home +p', '+p id:f x me@home'],
  ];
  test.each(cases)('%j', (line, written) => {
    const task = parseTaskLine(line, 'f');
    expect(task).toMatchObject({ completed: false, creationDate: TODAY, creationDateImplied: true });
    expect(serializeTask(task)).toBe(written);
    expect(fields(parseTaskLine(written, 'other'))).toEqual(fields(task));
  });

  test('completed and reopened, it is still written without one', () => {
    const task = parseTaskLine('2024-05-01', 'f');
    const done = { ...task, completed: true, completionDate: '2024-05-03' };
    expect(serializeTask(done)).toBe('x 2024-05-03 id:f 2024-05-01');
    expect(parseTaskLine(serializeTask(done))).toMatchObject({ completed: true, completionDate: '2024-05-03', creationDate: null, description: '2024-05-01' });
    expect(serializeTask({ ...done, completed: false, completionDate: null })).toBe('id:f 2024-05-01');
  });

  test('a file keeps its dated and undated lines as they were, a day later too', () => {
    const content = 'one\n2024-03-01 two\nx 2024-04-01 three\n(B) four\n';
    const tasks = parseTodoFile(content, 'k');
    expect(tasks.map((t) => [t.creationDate, t.creationDateImplied])).toEqual([
      [TODAY, true],
      ['2024-03-01', undefined],
      [null, undefined],
      [TODAY, true],
    ]);
    const written = serializeTodoFile(tasks);
    expect(written).toBe('one id:k-0\n2024-03-01 two id:k-1\nx 2024-04-01 three id:k-2\n(B) four id:k-3\n');
    vi.setSystemTime(new Date(NOW.getTime() + 86_400_000));
    expect(serializeTodoFile(parseTodoFile(written, 'k'))).toBe(written);
  });

  test('a record without the mark is written with its creation date, as before', () => {
    const task = parseTaskLine('buy', 'f');
    const { creationDateImplied: _implied, ...made } = task;
    expect(serializeTask(made)).toBe(`${TODAY} buy id:f`);
  });
});

describe('one write and read leave a line as it was', () => {
  // Lines that the plain writer would change on every cycle.
  const lines = [
    'x 2024-05-02 Review +proj @home due:2024-05-10',
    'buy del:0',
    'mail cc:@bob and cc2:+proj',
    'x 2024-05-02',
    'x (A)',
    'x 2024-05-02 2024-05-01',
    'x 2024-05-02 (B)',
    'x 2024-05-02+p rest',
    '+x:a:b a:b',
    '+k:v k:w',
    '@x +p@y',
    '@a+b +c',
    '+del:1 del:0',
    'estimate:10 e:1',
    // A completed task whose text begins with a date, after a word that
    // yields a name.
    'x @x 2024-05-01 !t:2024-06-01',
  ];
  test.each(lines)('%j', (line) => {
    const first = parseTaskLine(line, 'f-0');
    const written = serializeTask(first);
    const second = parseTaskLine(written, 'other');
    expect(fields(second)).toEqual(fields(first));
    expect(serializeTask(second)).toBe(written);
  });

});

describe("the user's own words", () => {
  // A project or context is a word that begins with "+" or "@" (at the start
  // of the text or after white space) and has more after the sign; a sign
  // inside a word is text. The description loses only whole project, context
  // and key:value words, and the writer writes no word the line already
  // yields.
  const cases: Array<[string, Partial<Task>, string]> = [
    ['mail alice@corp.com about +budget', { description: 'mail alice@corp.com about', projects: ['budget'], contexts: [] }, 'mail alice@corp.com about +budget id:f'],
    ['mail me@home.com', { description: 'mail me@home.com', contexts: [] }, 'mail me@home.com id:f'],
    ['learn C++ now', { description: 'learn C++ now', projects: [] }, 'learn C++ now id:f'],
    ['fix a+b=c bug a+b', { description: 'fix a+b=c bug a+b', projects: [] }, 'fix a+b=c bug a+b id:f'],
    ['me@home and C++', { description: 'me@home and C++', contexts: [], projects: [] }, 'me@home and C++ id:f'],
    ['read https://x.org/@user/post', { description: 'read', contexts: [], tags: { https: '//x.org/@user/post' } }, 'read https://x.org/@user/post id:f'],
    ['see https://x.y/?q=+a', { description: 'see', projects: [], tags: { https: '//x.y/?q=+a' } }, 'see https://x.y/?q=+a id:f'],
    ['rec:+2w water plants', { description: 'water plants', rec: '+2w', projects: [] }, 'water plants rec:+2w id:f'],
    ['mail cc:@bob', { description: 'mail', contexts: [], tags: { cc: '@bob' } }, 'mail cc:@bob id:f'],
    ['plan +trip@home', { description: 'plan', projects: ['trip@home'], contexts: [] }, 'plan +trip@home id:f'],
    ['@desk+1 call', { description: 'call', projects: [], contexts: ['desk+1'] }, 'call @desk+1 id:f'],
    ['(A)\t+p\u00a0@c task', { priority: 'A', description: 'task', projects: ['p'], contexts: ['c'] }, '(A) task +p @c id:f'],
    ['+ and @ alone, (+p) [@c]', { description: '+ and @ alone, (+p) [@c]', projects: [], contexts: [] }, '+ and @ alone, (+p) [@c] id:f'],
    ['ab1c:d e', { description: 'ab1c:d e', tags: { c: 'd' } }, 'ab1c:d e id:f'],
    ['+x and C++', { description: 'and C++', projects: ['x'] }, 'and C++ +x id:f'],
    ['@home call +work @desk+1 +trip@home', { projects: ['work', 'trip@home'], contexts: ['home', 'desk+1'] }, 'call +work +trip@home @home @desk+1 id:f'],
    // A name word that also yields a key:value word.
    ['+k:v and k:w', { description: 'and', projects: ['k:v'], tags: { k: 'w' } }, 'and +k:v k:w id:f'],
  ];
  test.each(cases)('%j', (line, read, written) => {
    const task = parseTaskLine(line, 'f');
    expect(task).toMatchObject(read);
    const out = serializeTask(task);
    expect(out).toBe(written);
    expect(parseTaskLine(out, 'other')).toEqual({ ...task, raw: out });
  });
});

describe('a key written twice', () => {
  // The key:value words the reader finds in a line, as a set.
  const keyValues = (line: string) => [...new Set(line.match(/[a-zA-Z]+:\S+/g) ?? [])].sort();
  const cases: Array<[string, Partial<Task>, string]> = [
    ['multi-valued lbl:work lbl:home tags', { tags: { lbl: 'home' }, description: 'multi-valued lbl:work tags' }, 'multi-valued lbl:work tags lbl:home id:f'],
    ['two dues due:2024-01-01 due:2024-02-01', { tags: { due: '2024-02-01' }, description: 'two dues due:2024-01-01' }, 'two dues due:2024-01-01 due:2024-02-01 id:f'],
    ['a due:1 due:2 due:1', { tags: { due: '1' }, description: 'a due:2' }, 'a due:2 due:1 id:f'],
    ['a due:1 due:1', { tags: { due: '1' }, description: 'a' }, 'a due:1 id:f'],
    ['a y:2 x:1 x:3', { tags: { y: '2', x: '3' }, description: 'a x:1' }, 'a y:2 x:1 x:3 id:f'],
    ['see x:1 +p x:2 @c', { tags: { x: '2' }, description: 'see x:1', projects: ['p'], contexts: ['c'] }, 'see x:1 +p @c x:2 id:f'],
    ['constructor:1 a constructor:2', { tags: { constructor: '2' }, description: 'constructor:1 a' }, 'constructor:1 a constructor:2 id:f'],
    ['t:2024-01-01 x t:2024-02-01', { threshold: '2024-02-01', description: 't:2024-01-01 x' }, 't:2024-01-01 x t:2024-02-01 id:f'],
    ['a rec:1w rec:2d', { rec: '2d', description: 'a rec:1w' }, 'a rec:1w rec:2d id:f'],
    ['a mod:1 mod:2', { mod: '2', description: 'a mod:1' }, 'a mod:1 mod:2 id:f'],
    ['a id:x id:y', { id: 'y', description: 'a id:x' }, 'a id:x id:y'],
    ['b del:1 del:0', { del: false, description: 'b del:1' }, 'b del:1 id:f del:0'],
    ['b del:0 del:1', { del: true, description: 'b del:0' }, 'b del:0 del:1 id:f'],
  ];
  test.each(cases)('%j keeps every value in the line', (line, read, written) => {
    const task = parseTaskLine(line, 'f');
    expect(task).toMatchObject(read);
    const out = serializeTask(task);
    expect(out).toBe(written);
    expect(keyValues(out).filter((w) => w !== 'id:f')).toEqual(keyValues(line));
    expect(parseTaskLine(out, 'other')).toEqual({ ...task, raw: out });
  });
});

describe('parseTodoFile and serializeTodoFile', () => {
  test('blank lines hold nothing; fallback ids and fileOrder count the other lines', () => {
    const tasks = parseTodoFile('a\n\n  \nb', '/t/todo.txt');
    expect(tasks.map((t) => [t.description, t.fileOrder, t.id])).toEqual([
      ['a', 0, '/t/todo.txt-0'],
      ['b', 1, '/t/todo.txt-1'],
    ]);
    expect(serializeTodoFile(tasks)).toBe('a id:/t/todo.txt-0\nb id:/t/todo.txt-1\n');
    expect(serializeTodoFile([])).toBe('');
    // With or without the final line end, a file reads the same.
    expect(parseTodoFile('a\n\n  \nb\n', '/t/todo.txt')).toEqual(tasks);
  });

  test('a line appended to a written file stays a task of its own', () => {
    const text = serializeTodoFile(parseTodoFile('one\ntwo', 'k')) + 'three +p\n';
    expect(parseTodoFile(text, 'k').map((t) => [t.description, t.projects])).toEqual([
      ['one', []],
      ['two', []],
      ['three', ['p']],
    ]);
  });

  test('a long file is written line for line, in order', () => {
    const content = Array.from({ length: 1100 }, (_, i) => `${TODAY} task ${i} id:${i}\n`).join('');
    expect(serializeTodoFile(parseTodoFile(content, 'k'))).toBe(content);
  });

  test('CR-LF and a byte-order mark read like plain LF', () => {
    const lf = parseTodoFile('(A) one +p\nx 2024-05-02 two\n', 'k');
    const crlf = parseTodoFile('\uFEFF(A) one +p\r\nx 2024-05-02 two\r\n', 'k');
    expect(crlf.map(fields)).toEqual(lf.map(fields));
  });

  test('a file key with white space, "+" or "@" gives ids that survive a write', () => {
    const key = 'C:\\Users\\Me\\My Docs\\a+b@c 100%.txt';
    const tasks = parseTodoFile('one\ntwo\nthree', key);
    expect(tasks[0].id).toBe('C:\\Users\\Me\\My%20Docs\\a%2Bb%40c%20100%25.txt-0');
    const back = parseTodoFile(serializeTodoFile(tasks), key);
    expect(back.map(fields)).toEqual(tasks.map(fields));
    expect(new Set(back.map((t) => t.id)).size).toBe(3);
    // Keys without those characters keep the plain "<key>-<i>", "%" and all.
    expect(parseTodoFile('one', '/home/me/100%/todo.txt')[0].id).toBe('/home/me/100%/todo.txt-0');
  });

  test('identifiers are unique within a file, written ones keeping their first line', () => {
    const cases: Array<[string, string[]]> = [
      ['a id:x\nb id:x\nc id:x', ['x', 'k-1', 'k-2']],
      // A new line on top whose fallback is another line's written id.
      ['new\na id:k-0\nb id:k-1', ['k-0-1', 'k-0', 'k-1']],
      ['a id:k-1\nb\nc id:k-1', ['k-1', 'k-1-1', 'k-2']],
    ];
    for (const [content, ids] of cases) {
      const tasks = parseTodoFile(content, 'k');
      expect(tasks.map((t) => t.id)).toEqual(ids);
      expect(parseTodoFile(serializeTodoFile(tasks), 'k').map((t) => t.id)).toEqual(ids);
    }
  });
});

describe('advanceByRecurrence', () => {
  const cases: Array<[string, string, string]> = [
    ['2024-05-01', '1d', '2024-05-02'],
    ['2024-05-01', '2w', '2024-05-15'],
    ['2024-05-01', '1M', '2024-06-01'],
    ['2024-05-01', '1y', '2025-05-01'],
    ['2024-05-01', '3D', '2024-05-04'],
    ['2024-12-31', '1d', '2025-01-01'],
    ['2024-11-15', '3m', '2025-02-15'],
    ['2024-01-31', '1m', '2024-03-02'],
    ['2023-01-31', '1m', '2023-03-03'],
    ['2024-02-29', '1y', '2025-03-01'],
    ['2024-02-29', '4y', '2028-02-29'],
    ['1900-02-28', '1d', '1900-03-01'],
    ['2000-02-28', '1d', '2000-02-29'],
    ['0000-01-01', '1d', '0000-01-02'],
    ['2024-05-01', '0d', '2024-05-01'],
    ['2024-05-01', 'w1', '2024-05-01'],
    ['2024-05-01', '', '2024-05-01'],
    ['2024-05-01', '1h', '2024-05-01'],
    ['2024-05-01', '1.5d', '2024-05-01'],
    ['2024-05-01', ' 1d', '2024-05-01'],
    ['2024-5-1', '1d', '2024-5-1'],
    ['2024-02-30', '1d', '2024-02-30'],
    ['2024-13-01', '1m', '2024-13-01'],
    ['9999-12-31', '1d', '9999-12-31'],
    ['2024-05-01', '99999999999999999999y', '2024-05-01'],
  ];
  test.each(cases)('%s + %s = %s', (date, interval, expected) => {
    expect(advanceByRecurrence(date, interval)).toBe(expected);
  });

  test('a day step is the same in every time zone', () => {
    // Local midnight near a daylight-saving change must not matter.
    vi.setSystemTime(new Date(2024, 2, 31, 0, 30));
    expect(advanceByRecurrence('2024-03-30', '1d')).toBe('2024-03-31');
    expect(advanceByRecurrence('2024-10-26', '2d')).toBe('2024-10-28');
  });
});

test('the name lists and tags of a task are read-only, so no caller changes a shared empty one', () => {
  const t = parseTaskLine('plain');
  // @ts-expect-error the lists are read-only: copy them to change them
  expect(() => t.projects.push('x')).toThrow();
  // @ts-expect-error likewise the tags
  expect(() => (t.tags.due = '2024-05-01')).toThrow();
  expect(parseTaskLine('other').projects).toEqual([]);
});
