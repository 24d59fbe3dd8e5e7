import { describe, expect, it } from 'vitest';

import { parseTodoFile, readNotesFile, type ReadNote, type Task } from '../model';
import { readTaskFile } from './identity';
import { parseTodoFileSliced, readNotesFileSliced, SLICED_FROM } from './slicedRead';

// Enough lines to be read in many slices.
function file(line: (i: number) => string, minLength = SLICED_FROM * 4): string {
  const lines: string[] = [];
  let length = 0;
  for (let i = 0; length < minLength; i++) {
    const l = line(i);
    lines.push(l);
    length += l.length + 1;
  }
  return lines.join('\n');
}

describe('parseTodoFileSliced', () => {
  const key = '/home/me/my todo.txt';
  const cases: Array<[string, string]> = [
    ['written ids in order, blank lines and no ids', file((i) => (i % 7 === 0 ? '' : i % 3 ? `(A) task ${i} +p${i % 5} id:${1e6 + i}` : `x 2024-01-02 done ${i} @c`))],
    ['a repeated id and ids of the fallbacks\' form', file((i) => (i % 11 === 0 ? `again id:1000` : i % 13 === 0 ? `look-alike id:${'/home/me/my%20todo.txt'}-${i + 1}` : `task ${i}`))],
    ['one line without a line end, white space around lines', file((i) => `  \t task ${i} due:2024-05-0${(i % 9) + 1}  `) + '\nlast'],
    ['a small file, read in one go', 'a\n\nb id:1\nc'],
  ];
  it.each(cases)('reads the same tasks as parseTodoFile, and with identities as readTaskFile: %s', async (_name, content) => {
    expect(await parseTodoFileSliced(content, key)).toEqual(parseTodoFile(content, key));
    expect(await parseTodoFileSliced(content, key, undefined, true)).toEqual(readTaskFile(content, key));
  });

  it.each(cases.slice(0, 3))('hands its first slice to `first`, as the whole file reads those lines: %s', async (_name, content) => {
    let first: Task[] = [];
    const whole = await parseTodoFileSliced(content, key, (tasks) => (first = tasks));
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(whole.length);
    expect(first).toEqual(whole.slice(0, first.length));
  });

  it('lets the page run between its slices', async () => {
    const content = file((i) => `(B) a longer task line number ${i} +project @context due:2024-06-01 id:${2e6 + i}`, SLICED_FROM * 16);
    let ranMeanwhile = 0;
    const timer = setInterval(() => ranMeanwhile++, 0);
    let read: unknown[] = [];
    try {
      read = await parseTodoFileSliced(content, key);
    } finally {
      clearInterval(timer);
    }
    expect(read.length).toBe(content.split('\n').length);
    expect(ranMeanwhile).toBeGreaterThan(0);
  });
});

describe('readNotesFileSliced', () => {
  const note = (i: number) =>
    i % 9 === 0
      ? `[2024-05-0${(i % 9) + 1} 10:00] [2024-05-02] two headers on a line ${i}`
      : `[2024-05-01 12:${String(i % 60).padStart(2, '0')}]\n[# id=n${i} +p${i % 4} #]\nline one of ${i}\n\n  indented @c${i % 3}\n`;
  const notes = (crlf: boolean) => {
    const text = 'text before any header\n\n' + file(note);
    return crlf ? text.replace(/\n/g, '\r\n') : text;
  };
  it.each<[string, string]>([
    ['LF line ends, a byte-order mark, text before the first header, two headers on one line', '\ufeff' + notes(false)],
    ['CR-LF line ends, a lone CR kept inside a line', notes(true).replace('line one of 5', 'line\rone of 5')],
    ['white space alone', ' \n\t\n'.repeat(SLICED_FROM)],
    ['a small file, read in one go', '[2024-01-01]\na\r\n\n[2024-01-02] b'],
  ])('reads the same notes as readNotesFile, letting the page run between slices: %s', async (_name, content) => {
    let ranMeanwhile = 0;
    const timer = setInterval(() => ranMeanwhile++, 0);
    try {
      // Notes without a stored id get a new one on every read.
      const ids = (read: ReadNote[]) => read.map((r) => (r.storedId ? r : { ...r, note: { ...r.note, id: '' } }));
      expect(ids(await readNotesFileSliced(content))).toEqual(ids(readNotesFile(content)));
    } finally {
      clearInterval(timer);
    }
    if (content.length >= SLICED_FROM * 2 && /\S/.test(content)) expect(ranMeanwhile).toBeGreaterThan(0);
  });
});
