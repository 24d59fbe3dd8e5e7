/// <reference types="node" />
// A large task file shows its first tasks while the rest is read. Meanwhile no
// file write, file syncing or workspace write writes that partial list, and
// what the user does to the first tasks is kept in the whole list.
import { parseTodoFile } from '../model';
import { SLICED_FROM } from './slicedRead';
import type { HostDouble } from './test/hostDouble';
import { SESSION_FILE, hostPerTest, makeFullStore, makeStore, settle } from './test/util';
import type { Task } from './types';

let host: HostDouble;
hostPerTest((h) => (host = h));

// Lines with and without a written identifier, several slices' worth.
function bigFile(): string {
  const lines: string[] = [];
  for (let i = 0, length = 0; length < SLICED_FROM * 8; i++) {
    const line = i % 3 === 0 ? `2024-01-01 task ${i} +p${i % 7}` : `(B) 2024-01-01 task ${i} @c id:${1e6 + i}`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n') + '\n';
}

type Store = ReturnType<typeof makeStore>;

/** Runs `act` once, right after the first tasks of `key` are shown and before any more is read. */
function onFirstTasks(store: Store, key: string, total: number, act: (shown: Task[]) => void): Promise<Task[]> {
  return new Promise((resolve) => {
    const stop = store.subscribe((s) => {
      const shown = s.tasks[key];
      if (!shown || shown.length === 0 || shown.length >= total) return;
      stop();
      queueMicrotask(() => {
        act(shown);
        resolve(shown);
      });
    });
  });
}

/** The lengths of the task lists under `key` in every workspace write so far (-1: left out). */
function workspaceLists(key: string): number[] {
  const file = host.path(SESSION_FILE);
  return host
    .callsOf('write_file')
    .filter((c) => c.args.filePath === file)
    .map((c) => (JSON.parse(c.args.content as string).tasks[key] as unknown[] | undefined)?.length ?? -1);
}

// The file's lines without the identifiers a write gives the lines that had none.
const fileLines = (rel: string) =>
  host
    .readFile(rel)
    .replace(/\n$/, '')
    .split('\n')
    .map((l) => l.replace(/ id:\d{17}$/, ''));

describe('a large task file being read', () => {
  it('is never written partly by a file sync, a save or a workspace write, and keeps the edits made to its first tasks', async () => {
    const text = bigFile();
    const file = host.writeFile('todo.txt', text);
    const whole = parseTodoFile(text, file);
    const store = makeStore();
    let syncing: Promise<unknown> | undefined;
    let firstId = '';
    let goneId = '';
    const first = onFirstTasks(store, file, whole.length, (shown) => {
      expect(store.core.isReading('todo', file)).toBe(true);
      firstId = shown[0].id;
      goneId = shown[1].id;
      store.updateTask(file, firstId, { completed: true, completionDate: '2024-05-02' });
      store.deleteTask(file, goneId);
      store.addTask(file, { ...shown[2], id: 'added-1', raw: '', description: 'added while reading', fileOrder: undefined });
      syncing = store.syncFiles();
      void store.core.saveSessionNow();
    });
    const opened = store.addLeftTab(file);
    const shown = await first;
    expect(shown.length).toBeLessThan(whole.length / 2);
    await opened;
    expect(store.core.isReading('todo', file)).toBe(false);

    // The whole list, with the three edits where the user made them.
    const list = store.getState().tasks[file];
    expect(list.length).toBe(whole.length);
    expect(list[0].description).toBe('added while reading');
    expect(list[1]).toMatchObject({ id: firstId, completed: true });
    expect(list.some((t) => t.id === goneId)).toBe(false);
    expect(list.map((t) => t.fileOrder)).toEqual(list.map((_, i) => i));
    expect(list.slice(shown.length).map((t) => t.raw)).toEqual(whole.slice(shown.length).map((t) => t.raw));

    // The sync started meanwhile wrote the whole list, once it was read.
    await syncing;
    const writes = host.callsOf('write_file').filter((c) => c.args.filePath === file);
    expect(writes.length).toBe(1);
    const lines = fileLines('todo.txt');
    expect(lines.length).toBe(whole.length);
    expect(lines[0]).toContain('added while reading');
    expect(lines[1]).toMatch(/^x 2024-05-02 2024-01-01 task 0 /);
    expect(lines.slice(shown.length)).toEqual(text.replace(/\n$/, '').split('\n').slice(shown.length));

    // The workspace write made meanwhile held the tab's list as before the
    // read (the new tab's empty one); the later ones hold the whole list.
    await store.core.saveSessionNow();
    for (let i = 0; i < 100 && workspaceLists(file).length < 2; i++) await settle();
    // (A write scheduled by the edits may also come due while a slow read
    // is under way: it too holds the list as before the read.)
    const lists = workspaceLists(file);
    const during = lists.filter((n) => n === 0).length;
    expect(during).toBeGreaterThan(0);
    expect(lists.slice(0, during).every((n) => n === 0)).toBe(true);
    expect(lists.length).toBeGreaterThan(during);
    expect(lists.slice(during).every((n) => n === whole.length)).toBe(true);
  });

  it('shows its first tasks in the restore too, and a save asked for meanwhile waits for the whole list', async () => {
    const text = bigFile();
    const file = host.writeFile('todo.txt', text);
    const whole = parseTodoFile(text, file);
    const tab = { id: 't1', path: file, title: 'todo.txt', isModified: true, scrollPosition: 0, type: 'todo' };
    host.writeFile(SESSION_FILE, JSON.stringify({ leftTabs: [tab], activeLeftTab: 't1', tasks: {} }));
    const store = makeFullStore({ restored: false });
    let saving: Promise<unknown> | undefined;
    const first = onFirstTasks(store, file, whole.length, () => {
      saving = store.syncFiles();
    });
    const restoring = store.restoreSession();
    const shown = await first;
    expect(shown.map((t) => t.id)).toEqual(whole.slice(0, shown.length).map((t) => t.id));
    await restoring;
    await saving;
    expect(store.getState().tasks[file].length).toBe(whole.length);
    expect(fileLines('todo.txt').length).toBe(whole.length);
    // The workspace write after the restore is made in slices: waited for, boundedly.
    for (let i = 0; i < 100 && workspaceLists(file).length === 0; i++) await settle();
    expect(workspaceLists(file).length).toBeGreaterThan(0);
    expect(workspaceLists(file).every((n) => n === whole.length)).toBe(true);
  });
});
