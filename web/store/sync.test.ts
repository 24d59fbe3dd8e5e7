/// <reference types="node" />
import { createNoteFromText, parseNotesFile } from '../model';
import type { SyncModeSteps } from './core';
import { SLICED_FROM } from './slicedRead';
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeStore, setQuietly, task, useFakeClock } from './test/util';

let host: HostDouble;
hostPerTest((h) => (host = h));

const noReport = { pushed: [], pulled: [], conflicts: [], errors: [] };

function fileWrites(path: string) {
  return host.callsOf('write_file').filter((c) => c.args.filePath === path);
}

async function openTodo(text: string | null, name = 'todo.txt') {
  const path = text === null ? host.path(name) : host.writeFile(name, text);
  const store = makeStore();
  await store.addLeftTab(path);
  return { store, path, tab: store.getState().leftTabs[0] };
}

async function openNotes(text: string, name = 'notes.txt') {
  const path = host.writeFile(name, text);
  const store = makeStore();
  await store.addRightTab(path);
  return { store, path, tab: store.getState().rightTabs[0] };
}

describe('task files in local mode', () => {
  it('writes a modified tab without tombstones and finds nothing more to do', async () => {
    const { store, path } = await openTodo('a id:a\nb id:b');
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    store.deleteTask(path, 'a');
    store.updateSettings({ webdavUrl: '' });
    store.addTask(path, task('c', 'c'));
    const listBefore = store.getState().tasks[path];
    expect(await store.syncFiles()).toEqual(noReport);
    expect(host.readFile('todo.txt').split('\n').map((l) => l.slice(-4))).toEqual(['id:c', 'id:b', '']);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
    expect(store.getState().tasks[path]).toBe(listBefore);
    expect(fileWrites(path)).toHaveLength(1);
  });

  it('takes the written file as read back where writing changed it', async () => {
    const { store, path } = await openTodo('a id:x');
    store.addTask(path, task('b', 'x'));
    await store.syncFiles();
    expect(store.getState().tasks[path].map((t) => [t.description, t.id])).toEqual([
      ['b', 'x'],
      ['a', path + '-1'],
    ]);
  });

  it('clears the mark of every task tab that shows the written file', async () => {
    const { store, path, tab } = await openTodo('a id:a');
    // Two tabs on one file, as an older workspace may hold.
    setQuietly(store.core, { ...store.getState(), leftTabs: [tab, { ...tab, id: 'twin' }] });
    store.addTask(path, task('b', 'b'));
    store.addTask(path, task('c', 'c'));
    store.reorderTask(path, 'c', 'b', 'after');
    expect(store.getState().leftTabs.map((t) => t.isModified)).toEqual([true, true]);
    await store.syncFiles();
    expect(store.getState().leftTabs.map((t) => t.isModified)).toEqual([false, false]);
  });

  it('follows a clean file changed outside and keeps the list when it is unchanged', async () => {
    const { store, path } = await openTodo('a\nb');
    const list = store.getState().tasks[path];
    await store.syncFiles();
    expect(store.getState().tasks[path]).toBe(list);
    host.writeFile('todo.txt', 'a\nb\nc +new');
    await store.syncFiles();
    expect(store.getState().tasks[path].map((t) => [t.id, t.description])).toEqual([
      [path + '-0', 'a'],
      [path + '-1', 'b'],
      [path + '-2', 'c'],
    ]);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
    expect(fileWrites(path)).toEqual([]);
  });

  it('drops tombstone lines from a clean file without a report entry', async () => {
    const { store, path } = await openTodo('a id:a\nb del:1 id:b');
    expect(await store.syncFiles()).toEqual(noReport);
    expect(host.readFile('todo.txt')).toBe('a id:a\n');
    expect(store.getState().tasks[path].filter((t) => !t.del).map((t) => t.id)).toEqual(['a']);
    expect(fileWrites(path)).toHaveLength(1);
  });

  // Another program removed every line: a record it removed that the user
  // left alone stays removed; one the user edited stays.
  it.each([
    ['a clean tab follows it', false, [], ''],
    ['a modified tab keeps only its edit', true, ['b EDITED'], 'b EDITED id:b\n'],
  ])('a file emptied outside: %s', async (_name, edit, held, file) => {
    const { store, path } = await openTodo('a id:a\nb id:b');
    if (edit) store.updateTask(path, 'b', { description: 'b EDITED' });
    host.writeFile('todo.txt', '');
    await store.syncFiles();
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(held);
    expect(host.readFile('todo.txt').replace(/ mod:\S+/, '')).toBe(file);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('reports a failed write once per pass, keeps the mark and tells the user once', async () => {
    const { store, path } = await openTodo(null, 'gone/todo.txt');
    host.writeFile('gone', 'a file where the folder should be');
    store.addTask(path, task('x', 'x'));
    const report = await store.syncFiles();
    expect(report.errors).toEqual(['Ошибка сохранения ' + path, 'Ошибка сохранения ' + path]);
    expect(store.getState().leftTabs[0].isModified).toBe(true);
    await store.syncFiles();
    const toasts = store.getState().toasts;
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatchObject({ kind: 'error', message: `Не удалось сохранить файл ${path}: Not a directory (os error 20)` });
  });

  it('passes over unsaved tabs and lists of files no task tab shows', async () => {
    const store = makeStore();
    await store.addLeftTab();
    store.createHotkeyTask('x');
    const notesPath = host.writeFile('n.txt', 'z');
    await store.addRightTab(notesPath);
    store.addTask(notesPath, task('hidden', 'h'));
    store.updateTab(store.getState().rightTabs[0].id, { isModified: false });
    await store.syncFiles();
    expect(host.callsOf('write_file').filter((c) => !String(c.args.filePath).endsWith('session.json'))).toEqual([]);
    expect(host.callsOf('read_file').map((c) => c.args.filePath)).toEqual([notesPath, notesPath, notesPath]);
  });
});

describe('notes files', () => {
  const NOTE = '[2024-05-01 10:20]\n[# id=abc mod=2024-05-01-10:20:30 #]\nHello';

  it('clears the mark without writing when the file already holds the text', async () => {
    const { store, path, tab } = await openNotes('\n' + NOTE + '\n\n');
    store.updateTab(tab.id, { isModified: true });
    await store.syncFiles();
    expect(store.getState().rightTabs[0].isModified).toBe(false);
    expect(fileWrites(path)).toEqual([]);
  });

  it('writes a modified notes tab with its tombstones, which the next pass drops from the file', async () => {
    const { store, path } = await openNotes(NOTE + '\n\n[2024-05-01 10:21]\n[# id=keep #]\nKeep');
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    store.deleteNote(path, 'abc');
    store.updateSettings({ webdavUrl: '' });
    const report = { pushed: [], pulled: [], conflicts: [], errors: [] };
    await store.syncLocalFiles(store.getState(), report);
    expect(host.readFile('notes.txt')).toMatch(/^\[2024-05-01 10:20\]\n\[# id=abc mod=\S+ del=1 #\]\nHello\n\n/);
    expect(store.getState().rightTabs[0].isModified).toBe(false);
    await store.syncLocalFiles(store.getState(), report);
    expect(parseNotesFile(host.readFile('notes.txt')).map((n) => [n.id, n.del])).toEqual([['keep', false]]);
    expect(report.errors).toEqual([]);
  });

  it('keeps the header time that writing gave a note without one', async () => {
    useFakeClock(new Date(2024, 4, 2, 9, 10, 11));
    const { store, path } = await openNotes('loose text\n\n[2024-05-01 10:00]\n[# id=a #]\nA');
    store.updateNote(path, 'a', { content: 'A1' });
    await store.syncFiles();
    expect(host.readFile('notes.txt')).toMatch(/^\[2024-05-02 09:10\]\n\[# id=\S+ #\]\nloose text\n/);
    vi.setSystemTime(new Date(2024, 4, 2, 9, 42, 0));
    store.updateNote(path, 'a', { content: 'A2' });
    await store.syncFiles();
    expect(host.readFile('notes.txt')).toMatch(/^\[2024-05-02 09:10\]\n/);
    expect(store.getState().notes[path][0].timestamp).toBe('2024-05-02 09:10');
  });

  it('takes a file with a tombstone as it is and rewrites the file without it', async () => {
    const { store, path } = await openNotes(NOTE);
    host.writeFile('notes.txt', NOTE + '\n\n[2024-05-02 11:00]\n[# id=gone del=1 #]\nbye');
    const report = { pushed: [], pulled: [], conflicts: [], errors: [] };
    await store.syncLocalFiles(store.getState(), report);
    expect(report.errors).toEqual([]);
    expect(store.getState().notes[path].map((n) => [n.id, n.del])).toEqual([
      ['abc', false],
      ['gone', true],
    ]);
    expect(host.readFile('notes.txt')).toBe(NOTE + '\n');
  });

  it('reads a note list under a task tab path as a notes file', async () => {
    const path = host.writeFile('both.txt', NOTE);
    const store = makeStore();
    await store.addLeftTab(path);
    store.addNote(path, createNoteFromText('held'));
    await store.syncFiles();
    expect(store.getState().notes[path].map((n) => n.id)).toEqual(['abc']);
  });

  it('keeps the ids of notes that have none in the file, so a clean file stays unchanged', async () => {
    const { store, path } = await openNotes('[2024-05-01 10:20]\nfirst\n\n[2024-05-01 10:20]\nfirst\n\n[2024-05-02]\nsecond');
    const list = store.getState().notes[path];
    await store.syncFiles();
    host.writeFile('notes.txt', '[2024-05-01 10:20]\nfirst\n\n[2024-05-01 10:20]\nfirst\n\n[2024-05-02]\nsecond\n');
    await store.syncFiles();
    expect(store.getState().notes[path]).toBe(list);

    // A note added outside gets a new id; the others keep theirs.
    host.writeFile('notes.txt', '[2024-04-30]\nnew\n\n[2024-05-01 10:20]\nfirst\n\n[2024-05-01 10:20]\nfirst\n\n[2024-05-02]\nsecond');
    await store.syncFiles();
    const after = store.getState().notes[path];
    expect(after.slice(1).map((n) => n.id)).toEqual(list.map((n) => n.id));

    // An edit made on such a note still finds it.
    store.updateNote(path, list[2].id, { content: 'second, edited' });
    await store.syncFiles();
    expect(host.readFile('notes.txt')).toContain('second, edited');
  });
});

describe('runs and edits', () => {
  it('keeps an edit made while the run writes the file', async () => {
    const { store, path } = await openTodo('a id:a');
    store.updateTask(path, 'a', { description: 'first' });
    const write = host.hold('write_file', (a) => a.filePath === path);
    const run = store.syncFiles();
    await write.reached;
    store.updateTask(path, 'a', { description: 'second' });
    write.release();
    await run;
    // The second pass of the same run wrote the edit.
    expect(host.readFile('todo.txt')).toMatch(/^second mod:/);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('keeps an edit made while the run reads a clean file', async () => {
    const { store, path } = await openTodo('a id:a');
    host.writeFile('todo.txt', 'changed outside id:a');
    const read = host.hold('read_file', (a) => a.filePath === path);
    const run = store.syncFiles();
    await read.reached;
    store.addTask(path, task('typed', 't'));
    read.release();
    await run;
    expect(store.getState().tasks[path].map((t) => t.id)).toEqual(['t', 'a']);
    expect(host.readFile('todo.txt').split('\n')).toHaveLength(3);
  });

  it('reads a large clean file changed outside in slices, the page running meanwhile', async () => {
    const lines = (tag: string) => Array.from({ length: Math.ceil((SLICED_FROM * 16) / 50) }, (_, i) => `(B) ${tag} line ${i} +project @context id:${i}`);
    const { store, path } = await openTodo(lines('old').join('\n'));
    host.writeFile('todo.txt', lines('new').join('\n'));
    const read = host.hold('read_file', (a) => a.filePath === path);
    const run = store.syncFiles();
    await read.reached;
    // Timer runs between the file's text coming back and its list replacing the held one.
    let ticks = 0;
    let ticksAtReplace = -1;
    const timer = setInterval(() => ticks++, 0);
    const stop = store.subscribe((s) => {
      if (ticksAtReplace < 0 && s.tasks[path]?.[0]?.description.startsWith('new')) ticksAtReplace = ticks;
    });
    try {
      read.release();
      await run;
    } finally {
      clearInterval(timer);
      stop();
    }
    expect(ticksAtReplace).toBeGreaterThan(0);
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(lines('new').map((l) => l.slice(4, l.indexOf(' +'))));
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('runs one at a time and folds calls made during a run into one more run', async () => {
    const { store, path } = await openTodo('a');
    const reads = () => host.callsOf('read_file').filter((c) => c.args.filePath === path).length;
    const before = reads();
    const read = host.hold('read_file', (a) => a.filePath === path);
    const first = store.syncFiles();
    await read.reached;
    const second = store.syncFiles();
    const third = store.syncFiles();
    expect(third).toBe(second);
    expect(reads() - before).toBe(1);
    read.release();
    await first;
    expect(reads() - before).toBe(2);
    await second;
    expect(reads() - before).toBe(4);
  });
});

describe('sync mode', () => {
  it('reports the missing server step and leaves task files to it', async () => {
    const { store, path } = await openTodo('a');
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    store.addTask(path, task('x', 'x'));
    const report = await store.syncFiles();
    expect(report.errors).toEqual(['WebDAV sync: server synchronisation is not available']);
    expect(fileWrites(path)).toEqual([]);
    expect(store.getState().leftTabs[0].isModified).toBe(true);
  });

  it('hands task files and the mirror to the sync-mode steps and keeps their report', async () => {
    const merged: string[] = [];
    const steps: SyncModeSteps = {
      mergeTaskList: async (_core, key) => void merged.push(key),
      syncMirror: async () => ({ pushed: ['a.txt'], pulled: ['b.txt'], conflicts: ['c'], deleted: ['d.txt'], errors: ['e'] }),
    };
    const path = host.writeFile('todo.txt', 'a');
    const store = makeStore({ syncMode: steps });
    await store.addLeftTab(path);
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    expect(await store.syncFiles()).toEqual({ pushed: ['a.txt'], pulled: ['b.txt'], conflicts: ['c'], errors: ['e'] });
    expect(merged).toEqual([path, path]);
    expect(await store.syncMirror()).toMatchObject({ deleted: ['d.txt'] });
    store.updateSettings({ webdavUrl: '' });
    expect(await store.syncMirror()).toEqual({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] });
  });

  it('never hands a file that cannot be read to the merge', async () => {
    const merged: string[] = [];
    const steps: SyncModeSteps = {
      mergeTaskList: async (_core, key) => void merged.push(key),
      syncMirror: async () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }),
    };
    const path = host.writeFile('todo.txt', Buffer.from([0xff]));
    const store = makeStore({ syncMode: steps });
    await store.addLeftTab(path);
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    const report = await store.syncFiles();
    expect(merged).toEqual([]);
    expect(report.errors[0]).toBe(`Ошибка синхронизации ${path}: stream did not contain valid UTF-8`);
  });

  it('counts settings without a WebDAV URL, as older workspace files hold them, as local mode', async () => {
    const { store, path } = await openTodo('a id:a');
    const { webdavUrl: _dropped, ...older } = store.getState().settings;
    setQuietly(store.core, { ...store.getState(), settings: older as never });
    store.deleteTask(path, 'a');
    expect(store.getState().tasks[path]).toEqual([]);
  });
});
