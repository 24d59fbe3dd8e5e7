import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  createNoteFromText,
  isNoteMetaPayload,
  parseNoteBlock,
  parseNotesFile,
  readNotesFile,
  serializeNote,
  serializeNotes,
  type Note,
} from './index';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2024, 4, 2, 9, 10, 11));
});
afterEach(() => {
  vi.useRealTimers();
});

const H = '[2024-05-01 10:20]';
const withoutRaw = (n: Note) => {
  const { raw: _raw, ...rest } = n;
  return rest;
};

describe('parseNotesFile', () => {
  const FIRST = '[2024-05-01 10:20]\n[# id=abc mod=2024-05-01-10:20:30 @work +proj #]\nHello';

  test('reads header, meta line and text', () => {
    const [n, ...more] = parseNotesFile(FIRST);
    expect(more).toEqual([]);
    expect(n).toEqual({
      id: 'abc',
      raw: FIRST,
      timestamp: '2024-05-01 10:20',
      content: 'Hello',
      projects: ['proj'],
      contexts: ['work'],
      tags: {},
      mod: '2024-05-01-10:20:30',
      del: false,
    });
    expect(serializeNotes([n])).toBe(FIRST + '\n');
  });

  test('a note without meta line gets a new id and its header as stamp', () => {
    const [a] = parseNotesFile('[2024-05-01]\ntext');
    expect(a).toMatchObject({ timestamp: '2024-05-01', mod: '2024-05-01', content: 'text' });
    expect(a.id).toMatch(UUID);
    const [b] = parseNotesFile('[2024-05-01 10:20]\ntext');
    expect(b.mod).toBe('2024-05-01-10:20');
    // Ids are kept where written and drawn anew where not.
    expect(parseNotesFile(FIRST)[0].id).toBe(parseNotesFile(FIRST)[0].id);
    expect(parseNotesFile('[2024-05-01]\ntext')[0].id).not.toBe(a.id);
  });

  test.each([
    ['empty lines between notes', `${H}\na\n\n\n[2024-05-02 11:00]\nb`, ['a', 'b']],
    ['blank file', ' \n\t\n', []],
    ['a text line that begins with a header form starts a note', `${H}\na\n[2024-05-02] b`, ['a', 'b']],
    ['header with white space before the time', '[2024-05-01\t 10:20]\nx', ['x']],
    ['not a header: time without date', '[10:20]\nx\n[2024-05-01]\ny', ['[10:20]\nx', 'y']],
  ])('%s', (_name, text, contents) => {
    expect(parseNotesFile(text).map((n) => n.content)).toEqual(contents);
  });

  test('a byte-order mark and CR-LF line ends read like a plain LF file', () => {
    const lf = `${H}\n[# id=a @c #]\none\ntwo\n\n[2024-05-02]\n[# id=b #]\nthree`;
    const notes = parseNotesFile(lf);
    expect(parseNotesFile('\uFEFF' + lf).map(withoutRaw)).toEqual(notes.map(withoutRaw));
    expect(parseNotesFile('\uFEFF' + lf.replace(/\n/g, '\r\n')).map(withoutRaw)).toEqual(notes.map(withoutRaw));
  });

  test('text before the first header is kept as a note of its own', () => {
    const text = 'My notes\n\nabout +work\n\n[2024-05-01]\n[# id=a #]\nfirst';
    const notes = parseNotesFile(text);
    expect(notes.map((n) => [n.timestamp, n.content])).toEqual([
      ['', 'My notes\n\nabout +work'],
      ['2024-05-01', 'first'],
    ]);
    // Written back, it carries the time of writing and reads as a normal note.
    const written = serializeNotes(notes);
    expect(written.startsWith('[2024-05-02 09:10]\n[# id=')).toBe(true);
    expect(written).toContain('\nMy notes\n\nabout +work\n\n[2024-05-01]\n[# id=a mod=2024-05-01 #]\nfirst');
    expect(parseNotesFile(written).map((n) => n.content)).toEqual(['My notes\n\nabout +work', 'first']);
    // A file with no header at all keeps its text too.
    expect(parseNotesFile('just text').map((n) => n.content)).toEqual(['just text']);
  });

  test('text after the header on its line becomes the first text line', () => {
    const [n] = parseNotesFile(`${H} Meeting +x\n[# id=a #]\nbody`);
    expect(n).toMatchObject({ id: 'a', content: 'Meeting +x\nbody', projects: [] });
    const [m] = parseNotesFile(`${H}  [# id=b +p #]\nbody`);
    expect(m).toMatchObject({ id: 'b', content: 'body', projects: ['p'] });
    expect(parseNotesFile(serializeNote(n)).map(withoutRaw)).toEqual([withoutRaw(n)]);
  });
});

describe('parseNoteBlock', () => {
  test.each<[string, string, Partial<Note>]>([
    ['meta line between text lines', `${H}\nline1\n[# +x #]\nline2`, { projects: ['x'], content: 'line1\nline2' }],
    ['payload without items is text', `${H}\n[# hello #]\ntext`, { content: '[# hello #]\ntext', projects: [] }],
    ['a later meta line overrides id; del stays', `${H}\n[# id=a #]\n[# id=b del=1 #]\ntext`, { id: 'b', del: true, content: 'text' }],
    ['del set once is not cleared', `${H}\n[# del=1 #]\n[# id=c del=0 #]`, { id: 'c', del: true, content: '' }],
    ['repeats are kept', `${H}\n[# +a +a @b #]\n[# +a #]`, { projects: ['a', 'a', 'a'], contexts: ['b'] }],
    ['white space around the brackets makes text', `${H}\n [# +x #]\n[# +y #] \nz`, { projects: [], content: ' [# +x #]\n[# +y #] \nz' }],
    ['a "#" inside the brackets makes text', `${H}\n[# +x #y #]`, { projects: [], content: '[# +x #y #]' }],
    ['id= inside a word is not an id', `${H}\n[# xid=q +p #]`, { projects: ['p'], mod: '2024-05-01-10:20' }],
    ['older form at the end of the last line', `${H}\nSome text [# +p @c #]`, { content: 'Some text', projects: ['p'], contexts: ['c'] }],
    ['older form reads no id', `${H}\nfirst [# id=z +p #] `, { content: 'first', projects: ['p'] }],
    ['older form not used beside a meta line', `${H}\n[# @m #]\nSome text [# +p #]`, { content: 'Some text [# +p #]', projects: [], contexts: ['m'] }],
    ['empty lines inside the text stay', `${H}\na\n\nb`, { content: 'a\n\nb' }],
  ])('%s', (_name, block, expected) => {
    expect(parseNoteBlock(block)).toMatchObject(expected);
  });

  test('older-form ids are drawn anew', () => {
    expect(parseNoteBlock(`${H}\nfirst [# id=z +p #]`).id).toMatch(UUID);
  });
});

describe('isNoteMetaPayload', () => {
  test.each([
    ['+p', true],
    ['@c', true],
    ['id=x', true],
    ['mod=2024', true],
    ['del=1', true],
    ['x del=1 y', true],
    ['del=10', false],
    ['xdel=1', false],
    ['', false],
    ['   ', false],
    ['hello', false],
    ['+', false],
    ['id=', false],
  ])('%j -> %s', (text, expected) => {
    expect(isNoteMetaPayload(text)).toBe(expected);
  });
});

describe('serializeNote', () => {
  const note: Note = {
    id: 'u1',
    raw: '',
    timestamp: '2024-05-01 10:20',
    content: 'a\n\nb',
    projects: ['proj'],
    contexts: ['work'],
    tags: {},
    mod: '2024-05-01-10:20:30',
    del: true,
  };
  test.each<[string, Partial<Note>, string]>([
    ['every item in order', {}, `${H}\n[# id=u1 mod=2024-05-01-10:20:30 del=1 @work +proj #]\na\n\nb`],
    ['no meta line when there is nothing for it', { id: '', mod: '', del: false, projects: [], contexts: [] }, `${H}\na\n\nb`],
    ['empty text ends after the meta line', { content: '', del: false, projects: [], contexts: [] }, `${H}\n[# id=u1 mod=2024-05-01-10:20:30 #]\n`],
    ['empty timestamp takes the local time', { timestamp: '', id: '', mod: '', del: false, projects: [], contexts: [] }, '[2024-05-02 09:10]\na\n\nb'],
    ['white space and "#" in names', { del: false, projects: ['my proj', 'C#'], contexts: ['a\tb'] }, `${H}\n[# id=u1 mod=2024-05-01-10:20:30 @a_b +my_proj +C_ #]\na\n\nb`],
  ])('%s', (_name, change, text) => {
    expect(serializeNote({ ...note, ...change })).toBe(text);
  });

  test('serializeNotes joins by one empty line and ends with a line end; no notes is the empty file', () => {
    const a = { ...note, del: false, projects: [], contexts: [], content: 'x' };
    expect(serializeNotes([a, { ...a, id: 'u2' }])).toBe(
      `${H}\n[# id=u1 mod=2024-05-01-10:20:30 #]\nx\n\n${H}\n[# id=u2 mod=2024-05-01-10:20:30 #]\nx\n`,
    );
    expect(serializeNotes([])).toBe('');
  });

  test.each([
    ['project holding "@"', `${H}\n[# id=a @y +x@y #]\nt`],
    ['context holding "+"', `${H}\n[# id=a @b+c +c #]\nt`],
    ['id holding "+"', `${H}\n[# +x id=a+b #]\nt`],
  ])('names holding markers read back without copies: %s', (_name, text) => {
    const first = parseNotesFile(text);
    const again = parseNotesFile(serializeNotes(first));
    expect(again.map(withoutRaw)).toEqual(first.map(withoutRaw));
    expect(serializeNotes(again)).toBe(serializeNotes(first));
  });
});

describe('createNoteFromText', () => {
  test.each<[string, string, string[], string[]]>([
    ['', 'Новая заметка', [], []],
    ['[# +a #]\ntext +b +b', '[# +a #]\ntext +b +b', ['a', 'b', 'b'], []],
    ['note [# @c #]', 'note [# @c #]', [], ['c']],
    ['[# +p #]', '[# +p #]', ['p'], []],
    ['[2024-05-01 10:00] Alice: hi @home', '[2024-05-01 10:00] Alice: hi @home', [], ['home']],
    ['line\r\nnext [# @c #]', 'line\nnext [# @c #]', [], ['c']],
  ])('%j keeps the whole text', (text, content, projects, contexts) => {
    const n = createNoteFromText(text);
    expect(n).toMatchObject({ content, projects, contexts, timestamp: '2024-05-02 09:10', mod: '2024-05-02-09:10:11', del: false, tags: {} });
    expect(n.id).toMatch(UUID);
    expect(n.raw).toBe(serializeNote(n));
    expect(parseNotesFile(n.raw).map(withoutRaw)).toEqual([withoutRaw(n)]);
  });

  test('the default text is used without an argument', () => {
    expect(createNoteFromText().content).toBe('Новая заметка');
  });

  test('raw holds header, meta line and the escaped text', () => {
    const n = createNoteFromText('[# +a @c #]\nbody');
    expect(n.raw).toBe(`[2024-05-02 09:10]\n[# id=${n.id} mod=2024-05-02-09:10:11 @c +a #]\n\\[# +a @c #]\nbody`);
  });
});

describe('text that looks like the notes format', () => {
  const note = (content: string): Note => ({
    id: 'u1', raw: '', timestamp: '2024-05-01 10:20', content, projects: [], contexts: [], tags: {}, mod: 'm1', del: false,
  });
  const META = `${H}\n[# id=u1 mod=m1 #]\n`;

  // Note text, and how its lines are written.
  test.each([
    ['a chat log', '[2024-05-01 10:00] Alice: hi\n[2024-05-01 10:01] Bob: bye', '\\[2024-05-01 10:00] Alice: hi\n\\[2024-05-01 10:01] Bob: bye'],
    ['a date-only header form', 'see\n[2024-05-01]', 'see\n\\[2024-05-01]'],
    ['a tombstone meta line', '[# del=1 #]', '\\[# del=1 #]'],
    ['meta lines with items', 'a\n[# id=x mod=y #]\n[# +p @c #]', 'a\n\\[# id=x mod=y #]\n\\[# +p @c #]'],
    ['lines already escaped', '\\[2024-05-01] x\n\\\\[# +p #]', '\\\\[2024-05-01] x\n\\\\\\[# +p #]'],
    ['brackets that read as text', '[# hello #]\n [2024-05-01] x\n[10:20] y\n\\plain\n[# +x #] tail', '[# hello #]\n [2024-05-01] x\n[10:20] y\n\\plain\n[# +x #] tail'],
  ])('%s reads back as the same one note', (_name, content, written) => {
    const text = serializeNotes([note(content), note('next')]);
    expect(text).toBe(`${META}${written}\n\n${META}next\n`);
    const read = parseNotesFile(text);
    expect(read.map((n) => [n.id, n.content, n.del, n.projects, n.contexts])).toEqual([
      ['u1', content, false, [], []],
      ['u1', 'next', false, [], []],
    ]);
    expect(serializeNotes(read)).toBe(text);
  });

  test('an escaped last line is not read as the older trailing form', () => {
    const [n] = parseNotesFile(`${H}\n\\[# +p #]`);
    expect(n).toMatchObject({ content: '[# +p #]', projects: [] });
  });
});

describe('readNotesFile', () => {
  it('tells which notes the file gave an id', () => {
    const read = readNotesFile('before\n\n[2024-05-01 10:00]\n[# id=n1 #]\nfirst\n\n[2024-05-01 11:00]\nsays id=n1');
    expect(read.map((r) => [r.note.content, r.storedId])).toEqual([
      ['before', false],
      ['first', true],
      ['says id=n1', false],
    ]);
    expect(read[1].note.id).toBe('n1');
  });
});
