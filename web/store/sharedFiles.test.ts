/// <reference types="node" />
// Files that another program changes while they are open: every action acts
// on the line the user saw, and nobody's change is lost. Checked on the bytes
// of real files.
import * as fs from 'node:fs';
import * as path from 'node:path';
import { createNoteFromText, parseNotesFile, serializeTask } from '../model';
import { RECORD_GONE } from './records';
import type { HostDouble } from './test/hostDouble';
import { SESSION_FILE, hostPerTest, makeFullStore, makeStore, settle, task, useFakeClock } from './test/util';
import type { Task } from './types';

let host: HostDouble;
hostPerTest((h) => (host = h));

const ABC = '2024-01-01 alpha\n2024-01-01 beta\n2024-01-01 gamma';

/** Another program writes the file (its time moved on, so even a same-size write shows). */
function other(rel: string, content: string | Buffer): void {
  const p = host.writeFile(rel, content);
  const later = new Date(Date.now() + 10_000);
  fs.utimesSync(p, later, later);
}

/** The file's lines without the words this program adds: mod:, and id: of its own form. */
function lines(rel = 'todo.txt'): string[] {
  return host
    .readFile(rel)
    .replace(/\n$/, '')
    .split('\n')
    .map((l) => l.replace(/ id:\d{17}$/, '').replace(/ mod:\S+/, ''));
}

const idOf = (store: ReturnType<typeof makeStore>, key: string, description: string) =>
  store.getState().tasks[key].find((t) => t.description === description)!.id;

async function open(text: string) {
  const file = host.writeFile('todo.txt', text);
  const store = makeStore();
  await store.addLeftTab(file);
  return { store, file };
}

const toasts = (store: ReturnType<typeof makeStore>) => store.getState().toasts.map((t) => t.message);

describe('an action after a re-read acts on the line the user saw', () => {
  type Act = (store: ReturnType<typeof makeStore>, file: string, id: (d: string) => string) => Promise<unknown> | unknown;
  const cases: { name: string; start?: string; change: string; act: Act; expected: string[]; elsewhere?: string[] }[] = [
    {
      name: 'edit, a line added above',
      change: '2024-01-01 inserted\n' + ABC,
      act: (s, f, id) => s.updateTask(f, id('beta'), { description: 'beta EDITED' }),
      expected: ['2024-01-01 inserted', '2024-01-01 alpha', '2024-01-01 beta EDITED', '2024-01-01 gamma'],
    },
    {
      name: 'completion, a line added above',
      change: '2024-01-01 inserted\n' + ABC,
      act: (s, f, id) => s.updateTask(f, id('beta'), { completed: true, completionDate: '2024-05-02' }),
      expected: ['2024-01-01 inserted', '2024-01-01 alpha', 'x 2024-05-02 2024-01-01 beta', '2024-01-01 gamma'],
    },
    {
      name: 'confirmed delete, a done line above archived',
      start: 'x 2024-01-02 2024-01-01 done\n' + ABC,
      change: ABC,
      act: (s, f, id) => s.deleteTask(f, id('beta')),
      expected: ['2024-01-01 alpha', '2024-01-01 gamma'],
    },
    {
      name: 'menu move to another tab, a line added above',
      change: '2024-01-01 inserted\n' + ABC,
      act: async (s, _f, id) => {
        await s.addLeftTab(host.writeFile('other.txt', '2024-01-01 kept'));
        const beta = id('beta');
        s.setActiveLeftTab(s.getState().leftTabs[0].id);
        return s.moveTaskToTab(beta, s.getState().leftTabs[1].id);
      },
      expected: ['2024-01-01 inserted', '2024-01-01 alpha', '2024-01-01 gamma'],
      elsewhere: ['2024-01-01 beta', '2024-01-01 kept'],
    },
    {
      name: 'drag before another row, a line added above',
      change: '2024-01-01 inserted\n' + ABC,
      act: (s, f, id) => s.reorderTask(f, id('gamma'), id('alpha'), 'before'),
      expected: ['2024-01-01 inserted', '2024-01-01 gamma', '2024-01-01 alpha', '2024-01-01 beta'],
    },
  ];

  it.each(cases)('$name', async ({ start, change, act, expected, elsewhere }) => {
    const { store, file } = await open(start ?? ABC);
    // The row, the editor or the confirmation holds the identifier from before the re-read.
    const before = new Map(store.getState().tasks[file].map((t) => [t.description, t.id]));
    other('todo.txt', change);
    await store.syncFiles();
    await act(store, file, (d) => before.get(d)!);
    expect(toasts(store)).toEqual([]);
    await store.syncFiles();
    expect(lines()).toEqual(expected);
    if (elsewhere) expect(lines('other.txt')).toEqual(elsewhere);
  });

  it.each([
    ['one line changed, one removed', '2024-01-01 alpha\n2024-01-01 beta changed elsewhere'],
    ['every line replaced', '2024-01-01 one\n2024-01-01 two\n2024-01-01 three'],
  ])('changes nothing when its line is gone (%s), and says so', async (_what, change) => {
    const { store, file } = await open(ABC);
    const beta = idOf(store, file, 'beta');
    const gamma = idOf(store, file, 'gamma');
    other('todo.txt', change);
    await store.syncFiles();
    store.updateTask(file, beta, { description: 'mine' });
    store.deleteTask(file, gamma);
    expect(toasts(store)).toEqual([RECORD_GONE, RECORD_GONE]);
    await store.syncFiles();
    expect(lines()).toEqual(change.split('\n'));
  });
});

describe('the restore joins the stored list with the file', () => {
  // Session one completes beta and ends before file syncing wrote it.
  async function firstSession() {
    const { store, file } = await open(ABC);
    store.updateTask(file, idOf(store, file, 'beta'), { completed: true, completionDate: '2024-05-02' });
    expect(await store.saveSessionNow()).toBe(true);
    return file;
  }

  it.each([
    ['above', 'call the bank\n' + ABC, ['call the bank', 'alpha', 'x beta', 'gamma']],
    ['below', ABC + '\ncall the bank', ['alpha', 'x beta', 'gamma', 'call the bank']],
    ['between', '2024-01-01 alpha\n2024-01-01 beta\ncall the bank\n2024-01-01 gamma', ['alpha', 'x beta', 'call the bank', 'gamma']],
  ])('keeps a line added %s and holds each line once', async (_where, change, expected) => {
    const file = await firstSession();
    other('todo.txt', change);
    const store = makeFullStore({ restored: false });
    await store.restoreSession();
    await store.syncFiles();
    const short = (l: string) => l.replace(/^(x )?2024-05-02 /, '$1').replace(/2024-01-01 /, '').replace(/^\d{4}-\d{2}-\d{2} /, '');
    expect(lines().map(short)).toEqual(expected);
    expect(store.getState().tasks[file].map((t) => short(t.description))).toEqual(expected.map((l) => l.replace(/^x /, '')));
  });
});

describe('a write after another program changed the file', () => {
  it('joins both sides: a task added here, one removed here, a line added and one changed there', async () => {
    const { store, file } = await open(ABC);
    store.addTask(file, task('2024-01-01 mine', '20240101000000001'));
    store.deleteTask(file, idOf(store, file, 'alpha'));
    other('todo.txt', '2024-01-01 alpha\n2024-01-01 beta changed\n2024-01-01 gamma\n2024-01-01 theirs');
    await store.syncFiles();
    expect(lines()).toEqual(['2024-01-01 mine', '2024-01-01 beta changed', '2024-01-01 gamma', '2024-01-01 theirs']);
    expect(toasts(store)).toEqual([`Файл ${file} изменила другая программа: её изменения объединены с вашими.`]);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
    expect(store.getState().tasks[file].map((t) => t.description)).toEqual(['mine', 'beta changed', 'gamma', 'theirs']);
  });

  it('keeps the other program\'s version as a task of its own where both changed one line', async () => {
    const { store, file } = await open('2024-01-01 beta id:b\n2024-01-01 gamma id:g');
    store.updateTask(file, 'b', { description: 'beta mine' });
    other('todo.txt', '2024-01-01 beta theirs id:b\n2024-01-01 gamma id:g');
    await store.syncFiles();
    expect(lines()).toEqual(['2024-01-01 beta mine id:b', '2024-01-01 beta theirs', '2024-01-01 gamma id:g']);
    expect(fs.readdirSync(path.dirname(file)).filter((n) => n.startsWith('todo.conflict-'))).toEqual([]);
    expect(toasts(store)[0]).toContain('сохранены обе версии');
    expect(store.getState().tasks[file].map((t) => t.description)).toEqual(['beta mine', 'beta theirs', 'gamma']);
  });

  it('keeps the other program\'s text beside the file where both gave one identifier to different lines', async () => {
    const { store, file } = await open('2024-01-01 alpha id:a');
    store.addTask(file, task('2024-01-01 mine', 'x'));
    const theirs = '2024-01-01 alpha id:a\n2024-01-01 theirs id:x';
    other('todo.txt', theirs);
    await store.syncFiles();
    const copies = fs.readdirSync(path.dirname(file)).filter((n) => n.startsWith('todo.conflict-'));
    expect(copies).toEqual([expect.stringMatching(/^todo\.conflict-\d{8}-\d{6}\.txt$/)]);
    const copy = path.join(path.dirname(file), copies[0]);
    expect(fs.readFileSync(copy, 'utf8')).toBe(theirs);
    expect(toasts(store)[0]).toBe(
      `Файл ${file} изменила другая программа, и одну запись изменили обе стороны: сохранена ваша версия, текст другой программы сохранён рядом: ${copy}`,
    );
    expect(lines()).toEqual(['2024-01-01 alpha id:a', '2024-01-01 mine id:x']);
  });

  // Where both changed one line and one side's change is part of the
  // other's, the fuller version is the line; changes that are not get both.
  const DONE = { completed: true, completionDate: '2024-05-02' };
  it.each([
    {
      name: 'completed there, completed and edited here',
      mine: { ...DONE, description: 'beta mine' },
      theirs: 'x 2024-05-02 2024-01-01 beta id:b',
      expected: ['x 2024-05-02 2024-01-01 beta mine id:b'],
    },
    {
      name: 'completed and edited there, completed here',
      mine: DONE,
      theirs: 'x 2024-05-02 2024-01-01 beta theirs id:b',
      expected: ['x 2024-05-02 2024-01-01 beta theirs id:b'],
    },
    {
      name: 'completed there, edited here',
      mine: { description: 'beta mine' },
      theirs: 'x 2024-05-02 2024-01-01 beta id:b',
      expected: ['2024-01-01 beta mine id:b', 'x 2024-05-02 2024-01-01 beta'],
    },
    {
      name: 'completed on another day there, completed and edited here',
      mine: { completed: true, completionDate: '2024-05-03', description: 'beta mine' },
      theirs: 'x 2024-05-02 2024-01-01 beta id:b',
      expected: ['x 2024-05-03 2024-01-01 beta mine id:b', 'x 2024-05-02 2024-01-01 beta'],
    },
  ])('one line changed on both sides: $name', async ({ mine, theirs, expected }) => {
    const { store, file } = await open('2024-01-01 beta id:b\n2024-01-01 gamma id:g');
    store.updateTask(file, 'b', mine);
    other('todo.txt', `${theirs}\n2024-01-01 gamma id:g`);
    await store.syncFiles();
    expect(lines()).toEqual([...expected, '2024-01-01 gamma id:g']);
    expect(toasts(store)[0]).toContain(expected.length === 1 ? 'объединены с вашими' : 'сохранены обе версии');
    expect(store.getState().tasks[file].map((t) => serializeTask(t).replace(/ id:\d{17}$/, '').replace(/ mod:\S+/, ''))).toEqual(lines());
  });

  it('joins a notes file the same way: a note added here, one added there', async () => {
    const file = host.writeFile('notes.txt', '[2024-01-01 10:00]\n[# id=n1 #]\nfirst');
    const store = makeStore();
    await store.addRightTab(file);
    store.addNote(file, { ...createNoteFromText('mine'), id: 'n2', timestamp: '2024-01-02 10:00' });
    other('notes.txt', '[2024-01-01 10:00]\n[# id=n1 #]\nfirst\n\n[2024-01-03 10:00]\ntheirs');
    await store.syncFiles();
    const notes = parseNotesFile(host.readFile('notes.txt'));
    expect(notes.map((n) => n.content)).toEqual(['mine', 'first', 'theirs']);
    expect(store.getState().rightTabs[0].isModified).toBe(false);
  });

  it('keeps one note where the other program made part of the change made here', async () => {
    const file = host.writeFile('notes.txt', '[2024-01-01 10:00]\n[# id=n1 #]\nfirst');
    const store = makeStore();
    await store.addRightTab(file);
    store.updateNote(file, 'n1', { content: 'first edited', projects: ['p'] });
    other('notes.txt', '[2024-01-01 10:00]\n[# id=n1 #]\nfirst edited');
    await store.syncFiles();
    const notes = parseNotesFile(host.readFile('notes.txt'));
    expect(notes.map((n) => [n.id, n.content, n.projects])).toEqual([['n1', 'first edited', ['p']]]);
    expect(store.getState().notes[file].map((n) => n.id)).toEqual(['n1']);
  });

  it('leaves a file it cannot read as it is, keeps the tab modified and says so', async () => {
    const { store, file } = await open(ABC);
    store.addTask(file, task('2024-01-01 mine', '20240101000000001'));
    const cp1251 = Buffer.from([0xef, 0xee, 0xea, 0xf3, 0xef, 0xea, 0xe8]);
    other('todo.txt', cp1251);
    const report = await store.syncFiles();
    expect(fs.readFileSync(file)).toEqual(cp1251);
    expect(report.errors[0]).toBe(`Ошибка сохранения ${file}: stream did not contain valid UTF-8`);
    expect(toasts(store)[0]).toContain('Не удалось прочитать файл');
    expect(store.getState().leftTabs[0].isModified).toBe(true);
    expect(store.getState().tasks[file].map((t) => t.description)).toContain('mine');
  });

  it('checks an unchanged file with one stat and writes it without reading it', async () => {
    const { store, file } = await open(ABC);
    await store.syncFiles();
    store.addTask(file, task('2024-01-01 mine', '20240101000000001'));
    const calls = (name: string) => host.callsOf(name).length;
    const [stats, reads] = [calls('stat_file'), calls('read_file')];
    await store.syncLocalFiles(store.getState(), { pushed: [], pulled: [], conflicts: [], errors: [] });
    expect([calls('stat_file') - stats, calls('read_file') - reads]).toEqual([1, 0]);
    expect(lines()[0]).toBe('2024-01-01 mine');
  });
});

describe('identifiers written into files', () => {
  it('gives a line its own identifier at its first write, keeps it and keeps a path identifier already written', async () => {
    const old = '/home/someone/plan.txt-0';
    const { store, file } = await open(`2024-01-01 alpha\n2024-01-01 legacy id:${old}`);
    store.addTask(file, task('2024-01-01 mine', '20240101000000001'));
    await store.syncFiles();
    const first = host.readFile('todo.txt');
    expect(first).not.toContain(file);
    const alpha = /alpha id:(\d{17})$/m.exec(first)?.[1];
    expect(alpha).toBeDefined();
    expect(first).toContain(`legacy id:${old}`);
    // A later write, and an action holding the identifier from before, find the same line.
    store.updateTask(file, idOf(store, file, 'alpha'), { description: 'alpha again' });
    await store.syncFiles();
    expect(host.readFile('todo.txt')).toMatch(new RegExp(`alpha again mod:\\S+ id:${alpha}$`, 'm'));
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('gives every line of a large file written at once an identifier of its own, and each held task keeps its line', async () => {
    const count = 3000;
    const text = Array.from({ length: count }, (_, i) => `2024-01-01 task ${i}`).join('\n');
    const { store, file } = await open(text);
    const pairs = () => store.getState().tasks[file].map((t) => `${t.id}=${t.description}`);
    const before = pairs();
    store.updateTask(file, idOf(store, file, 'task 0'), { description: 'task 0 edited' });
    await store.syncFiles();
    const written = [...host.readFile('todo.txt').matchAll(/ id:(\d{17})$/gm)].map((m) => m[1]);
    expect(new Set(written).size).toBe(count);
    // Another program's line makes the next pass read the file again.
    other('todo.txt', host.readFile('todo.txt') + '2024-01-01 theirs\n');
    await store.syncFiles();
    const after = pairs().filter((p) => !p.endsWith('=theirs'));
    expect(after).toEqual(before.map((p, i) => (i === 0 ? p.replace('=task 0', '=task 0 edited') : p)));
  });
});

describe('save as onto a file open in another tab of the panel', () => {
  it('is refused with a toast and leaves both tabs and the file as they were', async () => {
    const { store, file } = await open(ABC);
    await store.addLeftTab();
    const unsaved = store.getState().leftTabs[1];
    store.addTask('temp:' + unsaved.id, task('2024-01-01 unsaved', '20240101000000001'));
    const held = store.getState().tasks[file];
    expect(store.refuseOtherPanel('todo', file, unsaved.id)).toBe(true);
    expect(store.moveTempToPath(unsaved.id, 'todo', file)).toBe(false);
    expect(toasts(store)[0]).toBe(
      `Файл ${file} уже открыт в другой вкладке этой панели. Один файл нельзя открыть в двух вкладках одной панели.`,
    );
    expect(store.getState().leftTabs.map((t) => t.path)).toEqual([file, null]);
    expect(store.getState().tasks[file]).toBe(held);
    expect(store.getState().tasks['temp:' + unsaved.id].map((t: Task) => t.description)).toEqual(['unsaved']);
    expect(host.readFile('todo.txt')).toBe(ABC);
    // Its own file again is no refusal.
    expect(store.refuseOtherPanel('todo', file, store.getState().leftTabs[0].id)).toBe(false);
  });
});

describe('a damaged workspace file', () => {
  it('starts empty, keeps the file aside and says where, once', async () => {
    useFakeClock();
    host.writeFile(SESSION_FILE, '{"leftTabs": [ broken');
    const store = makeFullStore({ restored: false });
    const done = store.restoreSession();
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    await settle();
    const copy = host.path(SESSION_FILE) + '.bad';
    expect(host.readFile(SESSION_FILE + '.bad')).toBe('{"leftTabs": [ broken');
    expect(store.getState().leftTabs).toEqual([]);
    expect(toasts(store as never)).toEqual([
      `Файл рабочей области повреждён, вкладки не восстановлены. Его копия сохранена как ${copy}.`,
    ]);
  });
});
