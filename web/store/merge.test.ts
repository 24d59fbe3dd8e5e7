import { mergeNoteLists, mergeTaskLists } from './merge';
import type { Note, Task } from './types';
import { task } from './test/util';

// A task with the given id, stamp, tombstone flag and file order.
function t(id: string, mod: string | null, opts: { del?: boolean; order?: number; text?: string } = {}): Task {
  const line = `${opts.text ?? id} id:${id}` + (mod ? ` mod:${mod}` : '') + (opts.del ? ' del:1' : '');
  const base = task(line, id);
  return opts.order === undefined ? base : { ...base, fileOrder: opts.order };
}

const show = (list: Task[]) => list.map((x) => `${x.description}${x.del ? '†' : ''}@${x.fileOrder ?? -1}`);

describe('merging one task list with its file', () => {
  const OLD = '2024-05-01-10:00:00';
  const NEW = '2024-05-02-10:00:00';
  it.each([
    // name, held, file, list to write, list to hold
    ['a file task without a held twin', [], [t('a', OLD, { order: 0 })], ['a@0'], ['a@0']],
    ['a file tombstone without a held twin', [], [t('a', OLD, { del: true, order: 0 })], ['a†@0'], []],
    ['the held twin newer', [t('a', NEW, { text: 'held', order: 3 })], [t('a', OLD, { text: 'file', order: 0 })], ['held@3'], ['held@3']],
    ['the file task newer, in the held place', [t('a', OLD, { text: 'held', order: 3 })], [t('a', NEW, { text: 'file', order: 0 })], ['file@3'], ['file@3']],
    ['the file tombstone newer', [t('a', OLD, { order: 0 })], [t('a', NEW, { del: true, order: 0 })], ['a†@0'], []],
    ['equal stamps, held tombstone, file live', [t('a', OLD, { del: true, text: 'held', order: 0 })], [t('a', OLD, { text: 'file', order: 0 })], ['file@0'], ['file@0']],
    ['equal stamps otherwise', [t('a', OLD, { text: 'held', order: 0 })], [t('a', OLD, { text: 'file', order: 0 })], ['held@0'], ['held@0']],
    ['no stamps on either side', [t('a', null, { text: 'held', order: 0 })], [t('a', null, { text: 'file', order: 0 })], ['held@0'], ['held@0']],
    ['a held tombstone newer than the live line', [t('a', NEW, { del: true, order: 0 })], [t('a', OLD, { order: 0 })], ['a†@0'], ['a†@0']],
    [
      'a task added in the interface goes first; held-only tasks keep held order',
      [t('n', NEW), t('b', OLD, { order: 1 }), t('m', NEW)],
      [t('a', OLD, { order: 0 }), t('b', OLD, { order: 1 })],
      ['n@-1', 'm@-1', 'a@0', 'b@1'],
      ['n@-1', 'm@-1', 'a@0', 'b@1'],
    ],
  ])('%s', (_name, held, file, write, hold) => {
    const merged = mergeTaskLists(held, file);
    expect(show(merged.write)).toEqual(write);
    expect(show(merged.hold)).toEqual(hold);
  });

  // A move away and back before a run leaves a tombstone and a live copy of
  // one id in the held list: the live task must not vanish.
  it.each([
    ['the live copy newer, tombstone later', [t('a', NEW, { text: 'live', order: 0 }), t('a', OLD, { del: true, order: 0 })]],
    ['equal stamps, tombstone later', [t('a', OLD, { text: 'live', order: 0 }), t('a', OLD, { del: true, order: 0 })]],
    ['equal stamps, tombstone first', [t('a', OLD, { del: true, order: 0 }), t('a', OLD, { text: 'live', order: 0 })]],
  ])('of two held copies of one id keeps the live one: %s', (_name, held) => {
    for (const file of [[t('a', OLD, { order: 0 })], []]) {
      const merged = mergeTaskLists(held, file);
      expect(show(merged.write)).toEqual(['live@0']);
      expect(show(merged.hold)).toEqual(['live@0']);
    }
  });

  it('indexes the later copy when stamps are equal and both are live', () => {
    const merged = mergeTaskLists([t('a', OLD, { text: 'first' }), t('a', OLD, { text: 'second' })], [t('a', OLD, { text: 'file' })]);
    expect(show(merged.write)).toEqual(['second@-1']);
  });
});

describe('the three-way merge of tasks and notes', () => {
  const BASE = '2024-05-01-10:00:00';
  const LATER = '2024-05-02-10:00:00';
  const LATEST = '2024-05-03-10:00:00';
  const EARLIER = '2024-04-30-10:00:00';
  type Stamps = 'equal' | 'older' | 'newer';
  // The held and the file stamp for the held stamp compared with the file's;
  // a side that did not change keeps the base's stamp.
  function stampsOf(heldChanged: boolean, fileChanged: boolean, st: Stamps): [string, string] {
    if (!heldChanged) return [BASE, { equal: BASE, older: LATER, newer: EARLIER }[st]];
    if (!fileChanged) return [{ equal: BASE, older: EARLIER, newer: LATER }[st], BASE];
    return { equal: [LATER, LATER], older: [LATER, LATEST], newer: [LATEST, LATER] }[st] as [string, string];
  }

  const note = (id: string, content: string, mod: string, del = false): Note => ({
    id, raw: '', timestamp: '2024-05-01 10:00', content, projects: [], contexts: [], tags: {}, mod, del,
  });
  interface Kind<T> {
    make(text: string, mod: string): T;
    merge(held: T, file: T, base: T): { list: string[]; kept: string[]; ids: string[] };
  }
  const tasks: Kind<Task> = {
    make: (text: string, mod: string) => t('a', mod, { text, order: 0 }),
    merge(held: Task, file: Task, base: Task) {
      const m = mergeTaskLists([held], [file], { records: new Map([['a', base]]) });
      return { list: m.hold.map((x) => x.description), kept: m.kept.map((x) => x.description), ids: m.write.map((x) => x.id) };
    },
  };
  const notes: Kind<Note> = {
    make: (text: string, mod: string) => note('a', text, mod),
    merge(held: Note, file: Note, base: Note) {
      const m = mergeNoteLists([held], [file], { records: new Map([['a', base]]) });
      return { list: m.list.map((x) => x.content), kept: m.kept.map((x) => x.content), ids: m.list.map((x) => x.id) };
    },
  };

  // held changed?, file changed?, the held stamp against the file's, what is held, what is kept beside it
  const table: [boolean, boolean, Stamps, string, string[]][] = [
    [false, false, 'equal', 'base', []],
    [false, true, 'equal', 'file', []],
    [false, true, 'older', 'file', []],
    [false, true, 'newer', 'file', []],
    [true, false, 'equal', 'held', []],
    [true, false, 'older', 'held', []],
    [true, false, 'newer', 'held', []],
    [true, true, 'equal', 'held', ['file']],
    [true, true, 'older', 'file', ['held']],
    [true, true, 'newer', 'held', ['file']],
  ];
  function tableOf<T>(kind: string, k: Kind<T>) {
    it.each(table)(`${kind}: held changed %s, file changed %s, held stamp %s: %s wins`, (heldChanged, fileChanged, st, wins, kept) => {
      const [hs, fs] = stampsOf(heldChanged, fileChanged, st);
      const base = k.make('base', BASE);
      const held = heldChanged ? k.make('held', hs) : base;
      const file = fileChanged ? k.make('file', fs) : base;
      const m = k.merge(held, file, base);
      expect(m.list[0]).toBe(wins);
      expect(m.kept).toEqual(kept);
      expect(m.list.slice(1)).toEqual(kept);
      expect(new Set(m.ids).size).toBe(m.ids.length);
    });
  }
  tableOf('tasks', tasks);
  tableOf('notes', notes);

  it('a record removed in the file while unchanged here goes; one edited here stays', () => {
    const a = t('a', BASE, { order: 0 });
    const b = t('b', BASE, { order: 1 });
    const c = t('c', BASE, { order: 2 });
    const base = { records: new Map([['a', a], ['b', b], ['c', c]]) };
    const edited = t('b', LATER, { text: 'b2', order: 1 });
    const m = mergeTaskLists([a, edited, c], [c], base);
    expect(show(m.write)).toEqual(['b2@1', 'c@2']);
    const n = mergeNoteLists([note('a', 'x', BASE), note('b', 'y2', LATER)], [note('c', 'z', BASE)], {
      records: new Map([['a', note('a', 'x', BASE)], ['b', note('b', 'y', BASE)]]),
    });
    expect(n.list.map((x) => x.content)).toEqual(['z', 'y2']);
  });

  it('a losing deletion is not kept; a losing edit against a deletion is', () => {
    const base = { records: new Map([['a', t('a', BASE, { order: 0 })]]) };
    const gone = mergeTaskLists([t('a', BASE, { text: 'edited', order: 0 })], [t('a', EARLIER, { del: true, order: 0 })], base);
    expect(show(gone.write)).toEqual(['edited@0']);
    expect(gone.kept).toEqual([]);
    const kept = mergeTaskLists([t('a', LATER, { del: true, order: 0 })], [t('a', EARLIER, { text: 'phone', order: 0 })], base);
    expect(show(kept.write)).toEqual(['a†@0', 'phone@0']);
    expect(show(kept.hold)).toEqual(['a†@0', 'phone@0']);
  });

  it('without known records a held list unchanged since it was read takes the file', () => {
    const held = [t('a', BASE, { text: 'open', order: 0 })];
    const file = [t('a', BASE, { text: 'done', order: 0 })];
    expect(show(mergeTaskLists(held, file, { heldUnchanged: true }).hold)).toEqual(['done@0']);
    const edited = mergeTaskLists(held, file, {});
    expect(show(edited.hold)).toEqual(['open@0']);
    expect(edited.kept).toEqual([]);
  });

  it('notes only the file has come after the note they follow there; the held order stays', () => {
    const [a, b, c] = ['a', 'b', 'c'].map((id) => note(id, id, BASE));
    const records = new Map([a, b, c].map((n) => [n.id, n]));
    const m = mergeNoteLists([note('new', 'new', LATER), c, a, b], [note('top', 'top', BASE), a, note('x', 'x', BASE), b, c], { records });
    expect(m.list.map((n) => n.content)).toEqual(['top', 'new', 'c', 'a', 'x', 'b']);
  });
});
