/// <reference types="node" />
import { createNoteFromText, parseNotesFile } from '../model';
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeStore, sessionWrites as writesOfSession, settle, task, useFakeClock } from './test/util';

let host: HostDouble;
hostPerTest((h) => (host = h));

const STAMP = '2024-05-02-09:10:11';

async function taskTabs(...names: string[]) {
  const store = makeStore();
  for (const n of names) await store.addLeftTab(host.path(n));
  const tabs = store.getState().leftTabs;
  return { store, keys: tabs.map((t) => t.path!), ids: tabs.map((t) => t.id) };
}

const sessionWrites = () => writesOfSession(host);

describe('add, update and delete', () => {
  it('marks the first task tab of the path, but never an unsaved task tab', async () => {
    const { store, keys } = await taskTabs('a.txt', 'a.txt'.replace('a', 'b'));
    await store.addLeftTab();
    const temp = 'temp:' + store.getState().leftTabs[2].id;
    store.addTask(keys[1], task('one', 't1'));
    store.addTask(temp, task('two', 't2'));
    expect(store.getState().leftTabs.map((t) => t.isModified)).toEqual([false, true, false]);
    expect(store.getState().tasks[temp].map((t) => t.id)).toEqual(['t2']);
  });

  it('marks an unsaved notes tab on add and delete, not on update', async () => {
    const store = makeStore();
    await store.addRightTab();
    const tab = store.getState().rightTabs[0];
    const key = 'temp:' + tab.id;
    const note = createNoteFromText('hello');
    store.updateNote(key, note.id, { content: 'x' });
    expect(store.getState().rightTabs[0].isModified).toBe(false);
    store.addNote(key, note);
    expect(store.getState().rightTabs[0].isModified).toBe(true);
    store.updateTab(tab.id, { isModified: false });
    store.deleteNote(key, note.id);
    expect(store.getState().rightTabs[0].isModified).toBe(true);
  });

  it('stamps an update with the current time and shares everything it did not change', async () => {
    useFakeClock();
    const { store, keys } = await taskTabs('a.txt', 'b.txt');
    store.addTask(keys[0], task('one', 't1'));
    store.addTask(keys[0], task('two', 't2'));
    store.addTask(keys[1], task('other', 't3'));
    const before = store.getState();
    store.updateTask(keys[0], 't1', { description: 'changed', mod: '1999-01-01-00:00:00' });
    const after = store.getState();
    expect(after.tasks[keys[0]].find((t) => t.id === 't1')).toMatchObject({ description: 'changed', mod: STAMP });
    expect(after.tasks[keys[1]]).toBe(before.tasks[keys[1]]);
    expect(after.tasks[keys[0]].find((t) => t.id === 't2')).toBe(before.tasks[keys[0]].find((t) => t.id === 't2'));
    expect(after.leftTabs).toBe(before.leftTabs);
    expect(after.rightTabs).toBe(before.rightTabs);
    expect(after.settings).toBe(before.settings);
  });

  it('updates every task with the id, in a list it updated before and after an add', async () => {
    const { store, keys } = await taskTabs('a.txt');
    for (const [text, id] of [['one', 't1'], ['two', 't2'], ['again', 't1']]) store.addTask(keys[0], task(text, id));
    const texts = () => store.getState().tasks[keys[0]].map((t) => t.description);
    store.updateTask(keys[0], 't1', { description: 'first' });
    store.updateTask(keys[0], 't2', { description: 'second' });
    store.updateTask(keys[0], 't1', { description: 'third' });
    expect(texts()).toEqual(['third', 'second', 'third']);
    store.addTask(keys[0], task('new', 't1'));
    store.updateTask(keys[0], 't1', { description: 'fourth' });
    expect(texts()).toEqual(['fourth', 'fourth', 'second', 'fourth']);
    store.updateTask(keys[0], 'gone', { description: 'x' });
    expect(texts()).toEqual(['fourth', 'fourth', 'second', 'fourth']);
  });

  it('marks and writes for a missing record, and stores an empty list for a missing key', async () => {
    useFakeClock();
    const { store, keys } = await taskTabs('a.txt');
    await settle();
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    const writes = sessionWrites();
    store.updateTask(keys[0], 'nope', { description: 'x' });
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    store.deleteTask('/not/open.txt', 'nope');
    expect(store.getState().leftTabs[0].isModified).toBe(true);
    expect(store.getState().tasks['/not/open.txt']).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(sessionWrites()).toBe(writes + 2);
  });

  it('removes every task with the id in local mode and keeps tombstones in sync mode', async () => {
    useFakeClock();
    const { store, keys } = await taskTabs('a.txt');
    for (const [text, id] of [['a', 'same'], ['b', 'same'], ['c', 'other']]) store.addTask(keys[0], task(text, id));
    store.deleteTask(keys[0], 'other');
    expect(store.getState().tasks[keys[0]].map((t) => t.id)).toEqual(['same', 'same']);
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    vi.setSystemTime(new Date(2024, 4, 3, 8, 0, 0));
    store.deleteTask(keys[0], 'same');
    expect(store.getState().tasks[keys[0]].map((t) => [t.del, t.mod])).toEqual([
      [true, '2024-05-03-08:00:00'],
      [true, '2024-05-03-08:00:00'],
    ]);
  });

  it('replaces a tombstone with the same id when the record comes back', async () => {
    const { store, keys } = await taskTabs('a.txt');
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    store.addTask(keys[0], task('a', 't1'));
    store.deleteTask(keys[0], 't1');
    store.addTask(keys[0], task('a again', 't1'));
    expect(store.getState().tasks[keys[0]].map((t) => [t.id, t.del])).toEqual([['t1', false]]);
  });
});

describe('conversions', () => {
  it('turns a note into a task line of its date, text, tags and stamp', async () => {
    useFakeClock();
    const notesPath = host.writeFile('n.txt', '[2024-04-30 08:15]\n[# id=n1 @home +garden #]\n  dig  \n\n');
    const { store, keys, ids } = await taskTabs('a.txt');
    await store.addRightTab(notesPath);
    expect(await store.noteToTask('n1')).toBe(true);
    const [made] = store.getState().tasks[keys[0]];
    expect(made).toMatchObject({
      creationDate: '2024-04-30',
      description: 'dig',
      contexts: ['home'],
      projects: ['garden'],
      mod: STAMP,
      del: false,
    });
    expect(made.id).toMatch(/^\d{17}$/);
    expect(made.fileOrder).toBeUndefined();
    expect(made.creationDateImplied).toBeUndefined();
    expect(store.getState().notes[notesPath]).toEqual([]);
    expect(store.getState().leftTabs.find((t) => t.id === ids[0])!.isModified).toBe(true);
    expect(store.getState().rightTabs[0].isModified).toBe(true);
    expect(await store.noteToTask('n1')).toBe(false);
  });

  it('gives a converted note a fresh live id whatever its text says', async () => {
    const { store, keys } = await taskTabs('a.txt');
    await store.addRightTab();
    const key = 'temp:' + store.getState().rightTabs[0].id;
    store.addTask(keys[0], task('existing', 'taken'));
    const note = { ...createNoteFromText('del:1 id:taken words'), timestamp: '' };
    store.addNote(key, note);
    expect(await store.noteToTask(note.id)).toBe(true);
    const list = store.getState().tasks[keys[0]];
    expect(list.map((t) => [t.id === 'taken', t.del, t.description])).toEqual([
      [false, false, 'words'],
      [true, false, 'existing'],
    ]);
    expect(list[0].creationDate).toBe(new Date().toISOString().slice(0, 10));
  });

  it('turns a task into a note in a new tab when no notes tab is active', async () => {
    const { store, keys } = await taskTabs('a.txt');
    store.addTask(keys[0], task('(A) call Bob @phone +work due:2024-06-01', 't1'));
    store.addTask(keys[0], task('due:2024-06-01', 't2'));
    expect(await store.taskToNote('t1')).toBe(true);
    const tab = store.getState().rightTabs[0];
    expect(tab).toMatchObject({ title: 'Новая заметка 1', isModified: true });
    expect(await store.taskToNote('t2')).toBe(true);
    const notes = store.getState().notes['temp:' + tab.id];
    expect(notes.map((n) => [n.content, n.contexts, n.projects])).toEqual([
      ['Новая заметка', [], []],
      ['call Bob\n@phone +work', ['phone'], ['work']],
    ]);
    expect(store.getState().tasks[keys[0]]).toEqual([]);
    expect(await store.taskToNote('t1', 'no-such-tab')).toBe(false);
  });
});

describe('moves', () => {
  it('moves a task to another file, keeping its id and order, and refuses the same file', async () => {
    useFakeClock();
    const { store, keys, ids } = await taskTabs('a.txt', 'b.txt');
    store.addTask(keys[0], { ...task('x', 't1'), fileOrder: 4 });
    expect(await store.moveTaskToTab('t1', ids[0])).toBe(false);
    expect(await store.moveTaskToTab('t1', ids[1])).toBe(true);
    expect(store.getState().tasks[keys[0]]).toEqual([]);
    expect(store.getState().tasks[keys[1]][0]).toMatchObject({ id: 't1', fileOrder: 4, mod: STAMP, del: false });
    expect(await store.moveTaskToTab('missing', ids[0])).toBe(false);
  });

  it('moves the copy the open tab shows, not a stale copy under an old key', async () => {
    const store = makeStore();
    await store.addLeftTab();
    const tab = store.getState().leftTabs[0];
    store.createHotkeyTask('draft');
    const id = store.getState().tasks['temp:' + tab.id][0].id;
    store.moveTempToPath(tab.id, 'todo', host.path('saved.txt'));
    store.updateTask(host.path('saved.txt'), id, { description: 'edited' });
    await store.addLeftTab(host.path('other.txt'));
    const other = store.getState().leftTabs[1];
    expect(await store.moveTaskToTab(id, other.id)).toBe(true);
    const s = store.getState();
    expect(s.tasks[host.path('other.txt')].map((t) => t.description)).toEqual(['edited']);
    expect(s.tasks[host.path('saved.txt')]).toEqual([]);
  });

  it('leaves one live record when a task goes out and back in sync mode', async () => {
    const { store, keys, ids } = await taskTabs('a.txt', 'b.txt');
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    store.addTask(keys[0], task('x', 't1'));
    await store.moveTaskToTab('t1', ids[1]);
    await store.moveTaskToTab('t1', ids[0]);
    const s = store.getState();
    expect(s.tasks[keys[0]].map((t) => [t.id, t.del])).toEqual([['t1', false]]);
    expect(s.tasks[keys[1]].map((t) => [t.id, t.del])).toEqual([['t1', true]]);
  });

  it('moves to the active tab, another tab when that shows the source, or a new tab', async () => {
    const { store, keys, ids } = await taskTabs('a.txt', 'b.txt', 'c.txt');
    store.setActiveLeftTab(ids[0]);
    store.addTask(keys[0], task('x', 't1'));
    expect(await store.moveTaskToActiveTab('t1')).toBe(true);
    expect(store.getState().tasks[keys[1]].map((t) => t.id)).toEqual(['t1']);
    store.setActiveLeftTab(ids[2]);
    expect(await store.moveTaskToActiveTab('t1')).toBe(true);
    expect(store.getState().tasks[keys[2]].map((t) => t.id)).toEqual(['t1']);

    const notes = makeStore();
    await notes.addRightTab(host.path('n.txt'));
    const note = createNoteFromText('n');
    notes.addNote(host.path('n.txt'), note);
    expect(await notes.moveNoteToActiveTab(note.id)).toBe(true);
    const tabs = notes.getState().rightTabs;
    expect(tabs).toHaveLength(2);
    expect(notes.getState().notes['temp:' + tabs[1].id].map((n) => n.id)).toEqual([note.id]);
    expect(await notes.moveNoteToTab(note.id, tabs[0].id)).toBe(true);
    expect(await notes.moveNoteToTab(note.id, 'nope')).toBe(false);
  });
});

describe('manual order', () => {
  it('renumbers tasks, switches the sort to file order and marks every tab of the file', async () => {
    const path = host.writeFile('a.txt', 'one\ntwo\nthree');
    const store = makeStore();
    await store.addLeftTab(path);
    store.addTask(path, task('new', 'n'));
    store.setSortConfig({ field: 'priority', direction: 'desc' });
    store.updateTab(store.getState().leftTabs[0].id, { isModified: false });
    const before = store.getState().tasks[path];
    store.reorderTask(path, path + '-0', 'missing', 'after');
    expect(store.getState().tasks[path]).toBe(before);

    store.reorderTask(path, path + '-0', path + '-2', 'after');
    const s = store.getState();
    expect(s.tasks[path].map((t) => [t.description, t.fileOrder])).toEqual([
      ['new', 0],
      ['two', 1],
      ['three', 2],
      ['one', 3],
    ]);
    expect(s.sortConfig).toEqual({ field: 'file', direction: 'desc' });
    expect(s.leftTabs[0].isModified).toBe(true);
  });

  it('moves a note before its target without renumbering', async () => {
    const path = host.writeFile('n.txt', '[2024-05-01] \n[# id=a #]\nA\n\n[2024-05-01]\n[# id=b #]\nB\n\n[2024-05-01]\n[# id=c #]\nC');
    const store = makeStore();
    await store.addRightTab(path);
    store.reorderNote(path, 'c', 'a', 'before');
    expect(store.getState().notes[path].map((n) => n.id)).toEqual(['c', 'a', 'b']);
    expect(store.getState().rightTabs[0].isModified).toBe(true);
    expect(parseNotesFile(host.readFile('n.txt'))).toHaveLength(3);
  });
});

describe('hot-key inserts', () => {
  it('puts the trimmed text unparsed into the active task tab', async () => {
    useFakeClock();
    const { store, keys } = await taskTabs('a.txt');
    store.createHotkeyTask('  buy milk +shop due:2024-05-05  ');
    expect(store.getState().tasks[keys[0]][0]).toEqual({
      id: '20240502091011000',
      raw: '',
      completed: false,
      priority: null,
      completionDate: null,
      creationDate: new Date().toISOString().slice(0, 10),
      description: 'buy milk +shop due:2024-05-05',
      projects: [],
      contexts: [],
      tags: {},
      rec: null,
      threshold: null,
      mod: STAMP,
      del: false,
    });
    expect(store.getState().leftTabs[0].isModified).toBe(true);
  });

  it('puts a note with a minute timestamp into the active notes tab, and does nothing without one', async () => {
    useFakeClock();
    const store = makeStore();
    await settle();
    const before = store.getState();
    store.createHotkeyNote('text');
    store.createHotkeyTask('text');
    expect(store.getState()).toBe(before);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(sessionWrites()).toBe(0);

    await store.addRightTab();
    store.createHotkeyNote('  clip  ');
    const tab = store.getState().rightTabs[0];
    expect(store.getState().notes['temp:' + tab.id][0]).toMatchObject({
      raw: '',
      timestamp: '2024-05-02 09:10',
      content: 'clip',
      mod: '2024-05-02-09:10:12',
      del: false,
    });
    expect(tab.isModified).toBe(true);
  });
});

describe('note text that looks like the notes format', () => {
  const CHAT = '[2024-05-01 10:00] Alice: hi\n[2024-05-01 10:01] Bob: bye';

  it('comes back from the written files as the same notes after a hot key, a conversion and a move', async () => {
    const store = makeStore();
    const a = host.writeFile('a.txt', '');
    const n = host.writeFile('n.txt', '[2024-05-01 09:00]\n[# id=old #]\nold');
    const m = host.writeFile('m.txt', '');
    await store.addLeftTab(a);
    await store.addRightTab(n);
    await store.addRightTab(m);
    const [nTab, mTab] = store.getState().rightTabs;
    store.setActiveRightTab(nTab.id);

    store.createHotkeyNote(CHAT);
    store.addTask(a, task('[2024-05-01 10:02] Carol: ok', 't1'));
    expect(await store.taskToNote('t1', nTab.id)).toBe(true);
    store.updateNote(n, 'old', { content: '[# del=1 #]' });
    expect(await store.moveNoteToTab('old', mTab.id)).toBe(true);
    expect((await store.syncFiles()).errors).toEqual([]);

    const contents = (file: string) => parseNotesFile(host.readFile(file)).map((x) => [x.content, x.del]);
    expect(contents('n.txt')).toEqual([
      ['[2024-05-01 10:02] Carol: ok', false],
      [CHAT, false],
    ]);
    expect(contents('m.txt')).toEqual([['[# del=1 #]', false]]);
    // A second run reads the files back and finds the lists it holds.
    const held = store.getState().notes;
    expect((await store.syncFiles()).errors).toEqual([]);
    expect(store.getState().notes[n].map((x) => x.content)).toEqual(held[n].map((x) => x.content));
    expect(store.getState().notes[m].map((x) => [x.id, x.content, x.del])).toEqual([['old', '[# del=1 #]', false]]);
  });
});
