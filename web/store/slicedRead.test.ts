import { describe, expect, it } from 'vitest';

import { parseTodoFile, type Task } from '../model';
import { readTaskFile } from './identity';
import { parseTodoFileSliced, SLICED_FROM } from './slicedRead';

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
