/// <reference types="node" />
import * as fs from 'node:fs';
import { fileExistsSafe, readFileSafe, writeFileSafe } from './files';
import type { HostDouble } from './test/hostDouble';
import { SESSION_FILE, hostPerTest, makeStore, sessionWrites, settle, task, useFakeClock } from './test/util';

let host: HostDouble;
hostPerTest((h) => (host = h));

describe('opening tabs', () => {
  it('reads a task file with fallback ids and line order', async () => {
    const path = host.writeFile('lists/todo.txt', '2024-05-01 a\n\n  \nb id:fixed\n');
    const store = makeStore();
    await store.addLeftTab(path);
    const s = store.getState();
    expect(s.leftTabs).toEqual([
      { id: s.activeLeftTab, path, title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' },
    ]);
    expect(s.tasks[path].map((t) => [t.id, t.description, t.fileOrder])).toEqual([
      [path + '-0', 'a', 0],
      ['fixed', 'b', 1],
    ]);
  });

  it('reads a notes file into a notes tab', async () => {
    const path = host.writeFile('n.txt', '[2024-05-01 10:20]\n[# id=abc #]\nHello');
    const store = makeStore();
    await store.addRightTab(path);
    const s = store.getState();
    expect(s.rightTabs[0]).toMatchObject({ path, title: 'n.txt', type: 'notes' });
    expect(s.activeRightTab).toBe(s.rightTabs[0].id);
    expect(s.notes[path].map((n) => [n.id, n.content])).toEqual([['abc', 'Hello']]);
  });

  it.each([
    ['/home/u/todo.txt', 'todo', 'todo.txt'],
    ['C:\\Users\\u\\todo.txt', 'todo', 'todo.txt'],
    ['/home/u/dir/', 'todo', 'untitled.txt'],
    ['/home/u/dir/', 'notes', 'notes.txt'],
  ] as const)('titles a tab on %s (%s) %s', async (path, kind, title) => {
    const store = makeStore();
    await (kind === 'todo' ? store.addLeftTab(path) : store.addRightTab(path));
    const tabs = kind === 'todo' ? store.getState().leftTabs : store.getState().rightTabs;
    expect(tabs[0].title).toBe(title);
  });

  it('numbers unsaved tabs by the unsaved tabs already open', async () => {
    const store = makeStore();
    await store.addLeftTab();
    await store.addLeftTab();
    await store.addRightTab();
    expect(store.getState().leftTabs.map((t) => t.title)).toEqual(['Новый todo.txt 1', 'Новый todo.txt 2']);
    expect(store.getState().rightTabs[0].title).toBe('Новая заметка 1');
    const first = store.getState().leftTabs[0];
    expect(store.getState().tasks['temp:' + first.id]).toEqual([]);
    await store.closeLeftTab(first.id);
    await store.addLeftTab();
    expect(store.getState().leftTabs.map((t) => t.title)).toEqual(['Новый todo.txt 2', 'Новый todo.txt 2']);
  });

  it('gives an empty list for a missing or blank file, without a message', async () => {
    const blank = host.writeFile('blank.txt', '\n  \n');
    const store = makeStore();
    await store.addLeftTab(blank);
    await store.addLeftTab(host.path('missing.txt'));
    const s = store.getState();
    expect(s.tasks[blank]).toEqual([]);
    expect(s.tasks[host.path('missing.txt')]).toEqual([]);
    expect(s.toasts).toEqual([]);
  });

  it('activates the tab already open on a path instead of reloading it', async () => {
    const path = host.writeFile('todo.txt', 'a');
    const store = makeStore();
    await store.addLeftTab(path);
    const first = store.getState().leftTabs[0].id;
    store.addTask(path, task('typed', 'new-1'));
    await store.addLeftTab();
    await store.addLeftTab(path);
    const s = store.getState();
    expect(s.leftTabs).toHaveLength(2);
    expect(s.activeLeftTab).toBe(first);
    expect(s.tasks[path].map((t) => t.id)).toEqual(['new-1', path + '-0']);
  });

  it('keeps records added while the file was being read', async () => {
    const path = host.writeFile('todo.txt', 'from file');
    const store = makeStore();
    const read = host.hold('read_file', (a) => a.filePath === path);
    const opening = store.addLeftTab(path);
    await read.reached;
    store.addTask(path, task('typed meanwhile', 'typed'));
    read.release();
    await opening;
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(['typed meanwhile', 'from file']);
  });
});

describe('a file that exists but cannot be read', () => {
  it('tells the user and is never overwritten by syncing', async () => {
    const bytes = Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]);
    const path = host.writeFile('latin1.txt', bytes);
    const store = makeStore();
    await store.addLeftTab(path);
    const toasts = store.getState().toasts;
    expect(toasts).toHaveLength(1);
    expect(toasts[0].kind).toBe('error');
    expect(toasts[0].message).toContain('stream did not contain valid UTF-8');

    store.addTask(path, task('typed', 'typed'));
    const report = await store.syncFiles();
    expect(report.errors).toEqual([
      `Ошибка сохранения ${path}: stream did not contain valid UTF-8`,
      `Ошибка сохранения ${path}: stream did not contain valid UTF-8`,
    ]);
    expect(host.callsOf('write_file').filter((c) => c.args.filePath === path)).toEqual([]);
    expect(store.getState().leftTabs[0].isModified).toBe(true);
    expect(store.getState().toasts).toHaveLength(1);

    // Once the file reads again, its lines and the typed task are both kept.
    host.writeFile('latin1.txt', 'café');
    expect((await store.syncFiles()).errors).toEqual([]);
    expect(host.readFile('latin1.txt').split('\n').map((l) => l.replace(/ id:.*/, ''))).toEqual([
      expect.stringMatching(/typed$/),
      expect.stringMatching(/café$/),
      '',
    ]);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('tells the user again when the file is opened again', async () => {
    const path = host.writeFile('bad.txt', Buffer.from([0xff]));
    const store = makeStore();
    await store.addLeftTab(path);
    await store.closeLeftTab(store.getState().leftTabs[0].id);
    await store.addLeftTab(path);
    expect(store.getState().toasts.map((t) => t.kind)).toEqual(['error', 'error']);
  });

  it('keeps a notes file that cannot be read from being overwritten by syncing', async () => {
    const path = host.writeFile('notes.txt', Buffer.from([0x5b, 0xff, 0x5d]));
    const store = makeStore();
    await store.addRightTab(path);
    store.createHotkeyNote('typed');
    const report = await store.syncFiles();
    expect(report.errors[0]).toBe(`Ошибка сохранения заметок ${path}: stream did not contain valid UTF-8`);
    expect(host.callsOf('write_file').filter((c) => c.args.filePath === path)).toEqual([]);
    expect(store.getState().rightTabs[0].isModified).toBe(true);
  });

  it('is not written by the close question', async () => {
    const path = host.writeFile('notes.txt', Buffer.from([0xff]));
    const store = makeStore();
    await store.addRightTab(path);
    const tab = store.getState().rightTabs[0];
    store.createHotkeyNote('typed');
    host.answerDialog('dialog_ask', false);
    expect(await store.closeRightTab(tab.id)).toBe(false);
    const asked = host.callsOf('dialog_ask');
    expect(asked).toHaveLength(1);
    expect(asked[0].args.message).toContain('не удалось прочитать');
    expect(store.getState().rightTabs).toHaveLength(1);
    expect(host.callsOf('write_file').filter((c) => c.args.filePath === path)).toEqual([]);
  });

  it('is written again, with no blocked-file entry, once it has gone', async () => {
    const path = host.writeFile('bad.txt', Buffer.from([0xff]));
    const store = makeStore();
    await store.addLeftTab(path);
    store.addTask(path, task('typed', 'typed'));
    fs.unlinkSync(path);
    expect((await store.syncFiles()).errors).toEqual([]);
    expect(host.readFile('bad.txt')).toMatch(/typed/);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('may be written again once the user saved the tab to it on purpose', async () => {
    const path = host.writeFile('bad.txt', Buffer.from([0xff]));
    const store = makeStore();
    await store.addLeftTab();
    const tab = store.getState().leftTabs[0];
    await store.addLeftTab(path);
    await store.closeLeftTab(store.getState().leftTabs[1].id);
    store.addTask('temp:' + tab.id, task('x', 'x'));
    // The tab bar wrote the file, then re-points the tab.
    await writeFileSafe(path, 'x id:x');
    store.moveTempToPath(tab.id, 'todo', path);
    store.updateTask(path, 'x', { description: 'y' });
    await store.syncFiles();
    expect(host.readFile('bad.txt')).toMatch(/^y mod:/);
  });
});

describe('closing tabs', () => {
  async function threeTabs() {
    const store = makeStore();
    for (const name of ['a', 'b', 'c']) await store.addLeftTab(host.path(name + '.txt'));
    const [a, b, c] = store.getState().leftTabs.map((t) => t.id);
    return { store, a, b, c };
  }

  it('moves the active tab to the first remaining tab', async () => {
    const { store, a, b, c } = await threeTabs();
    store.setActiveLeftTab(a);
    await store.closeLeftTab(a);
    expect(store.getState().activeLeftTab).toBe(b);
    await store.closeLeftTab(b);
    expect(store.getState().activeLeftTab).toBe(c);
    await store.addLeftTab(host.path('d.txt'));
    const d = store.getState().activeLeftTab!;
    await store.closeLeftTab(c);
    expect(store.getState().activeLeftTab).toBe(d);
    await store.closeLeftTab(d);
    expect(store.getState().activeLeftTab).toBeNull();
  });

  it('keeps the active tab when another one closes, and ignores unknown ids', async () => {
    const { store, b, c } = await threeTabs();
    expect(store.getState().activeLeftTab).toBe(c);
    await store.closeLeftTab(b);
    expect(store.getState().activeLeftTab).toBe(c);
    const before = store.getState();
    expect(await store.closeLeftTab('nope')).toBe(true);
    expect(store.getState()).toBe(before);
  });

  it('asks to save a modified file tab in local mode and writes only on yes', async () => {
    useFakeClock();
    const path = host.writeFile('todo.txt', 'a');
    const store = makeStore();
    await store.addLeftTab(path);
    const tab = store.getState().leftTabs[0];
    store.deleteTask(path, path + '-0');
    host.answerDialog('dialog_ask', false);
    expect(await store.closeLeftTab(tab.id)).toBe(true);
    expect(host.callsOf('dialog_ask')[0].args).toEqual({
      title: 'Подтверждение',
      message: 'Сохранить изменения в "todo.txt"?',
      kind: 'warning',
    });
    expect(host.readFile('todo.txt')).toBe('a');
    expect(store.getState().leftTabs).toEqual([]);
    expect(store.getState().tasks[path]).toEqual([]);

    await store.addLeftTab(path);
    const again = store.getState().leftTabs[0];
    store.addTask(path, task('b', 'b'));
    host.answerDialog('dialog_ask', true);
    await store.closeLeftTab(again.id);
    // A line written for the first time gets an identifier of the system's form, not its path.
    expect(host.readFile('todo.txt')).toBe('b id:b\na id:20240502091011000\n');
  });

  it('closes without a question in sync mode or without a path', async () => {
    const path = host.writeFile('todo.txt', 'a');
    const store = makeStore();
    await store.addLeftTab();
    store.createHotkeyTask('x');
    await store.closeLeftTab(store.getState().leftTabs[0].id);
    store.updateSettings({ webdavUrl: 'https://dav.example' });
    await store.addLeftTab(path);
    store.createHotkeyTask('y');
    await store.closeLeftTab(store.getState().leftTabs[0].id);
    expect(host.callsOf('dialog_ask')).toEqual([]);
    expect(store.getState().leftTabs).toEqual([]);
  });

  it('keeps the tab open and modified when the save on closing fails', async () => {
    const dir = host.path('folder');
    const store = makeStore();
    await store.addLeftTab(dir);
    store.createHotkeyTask('x');
    // The path turns into a folder after the tab was opened.
    host.writeFile('folder/x', '');
    host.answerDialog('dialog_ask', true);
    expect(await store.closeLeftTab(store.getState().leftTabs[0].id)).toBe(false);
    expect(host.callsOf('dialog_message')[0].args).toEqual({
      title: 'Ошибка',
      message: `Не удалось сохранить файл ${dir}: Is a directory (os error 21)`,
      kind: 'warning',
    });
    expect(store.getState().leftTabs[0].isModified).toBe(true);
  });
});

describe('tab edits', () => {
  it('moves an unsaved tab to its new file', async () => {
    const store = makeStore();
    await store.addLeftTab();
    const tab = store.getState().leftTabs[0];
    store.createHotkeyTask('x');
    store.updateTab(tab.id, { isModified: true });
    store.moveTempToPath(tab.id, 'todo', '/home/u/plan.txt');
    const s = store.getState();
    expect(s.leftTabs[0]).toMatchObject({ path: '/home/u/plan.txt', title: 'plan.txt', isModified: false });
    expect(s.tasks['/home/u/plan.txt']).toEqual(s.tasks['temp:' + tab.id]);
    expect(s.tasks['/home/u/plan.txt']).not.toBe(s.tasks['temp:' + tab.id]);
    expect(s.tasks['temp:' + tab.id]).toHaveLength(1);
  });

  it('reorders and renames tabs', async () => {
    const store = makeStore();
    for (let i = 0; i < 3; i++) await store.addRightTab();
    const ids = store.getState().rightTabs.map((t) => t.id);
    store.reorderRightTabs(0, 2);
    expect(store.getState().rightTabs.map((t) => t.id)).toEqual([ids[1], ids[2], ids[0]]);
    const leftTabs = store.getState().leftTabs;
    store.updateTab(ids[1], { title: 'Renamed' });
    expect(store.getState().rightTabs[0].title).toBe('Renamed');
    expect(store.getState().leftTabs).toBe(leftTabs);
  });
});

describe('view actions and workspace writes', () => {
  const sessionFile = SESSION_FILE;

  it.each([
    [0.95, 0.8],
    [0.1, 0.2],
    [0.33, 0.33],
    [Infinity, 0.8],
    [-Infinity, 0.2],
    [NaN, 0.5],
  ])('limits the splitter position %s to %s', (given, stored) => {
    const store = makeStore();
    store.setSplitterPosition(given);
    expect(store.getState().splitterPosition).toBe(stored);
  });

  it('writes a change about one second after it, and a run of changes once, after the last', async () => {
    useFakeClock();
    const store = makeStore();
    await settle();
    store.setFilters(['+a']);
    await vi.advanceTimersByTimeAsync(999);
    await settle();
    expect(sessionWrites(host)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(JSON.parse(host.readFile(sessionFile)).filters).toEqual(['+a']);

    store.setFilters(['+b']);
    await vi.advanceTimersByTimeAsync(50);
    store.toggleTodoPanel();
    store.setSortConfig({ field: 'date', direction: 'desc' });
    // The first change's write comes due while a newer one is pending: skipped.
    await vi.advanceTimersByTimeAsync(990);
    await settle();
    expect(sessionWrites(host)).toBe(1);
    await vi.advanceTimersByTimeAsync(10);
    await settle();
    expect(sessionWrites(host)).toBe(2);
    const saved = JSON.parse(host.readFile(sessionFile));
    expect(saved.filters).toEqual(['+b']);
    expect(saved.settings.showTodoPanel).toBe(false);
    expect(Object.keys(saved)).not.toContain('sortConfig');
  });

  it('makes one workspace write at a time; writes asked for meanwhile become one, of the newest state', async () => {
    const store = makeStore();
    await settle();
    const held = host.hold('write_file');
    const first = store.saveSessionNow();
    await held.reached;
    store.setFilters(['+one']);
    const second = store.saveSessionNow();
    store.updateSettings({ fontSize: 20 });
    const third = store.saveSessionNow();
    await settle();
    expect(sessionWrites(host)).toBe(1);
    held.release();
    expect(await Promise.all([first, second, third])).toEqual([true, true, true]);
    await settle();
    expect(sessionWrites(host)).toBe(2);
    const saved = JSON.parse(host.readFile(sessionFile));
    expect(saved.filters).toEqual(['+one']);
    expect(saved.settings.fontSize).toBe(20);
  });

  it('writes settings and calendar changes at once, with the password blanked', async () => {
    const store = makeStore();
    store.updateSettings({ webdavPass: 'secret', fontSize: 16 });
    await settle();
    const saved = JSON.parse(host.readFile(sessionFile));
    expect(saved.settings).toMatchObject({ webdavPass: '', fontSize: 16 });
    expect(store.getState().settings.webdavPass).toBe('secret');
    store.updateCalendar({ view: 'week' });
    await settle();
    expect(JSON.parse(host.readFile(sessionFile)).calendar).toEqual({ open: false, selectedDate: null, view: 'week' });
  });

  it('tells the user once that a workspace file it cannot read is kept, not overwritten', async () => {
    host.writeFile(sessionFile, Buffer.from([0x7b, 0xff, 0x7d]));
    const store = makeStore();
    expect(await store.core.sessionManager.loadSession()).toBeNull();
    expect(await store.saveSessionNow()).toBe(false);
    expect(await store.saveSessionNow()).toBe(false);
    expect(store.getState().toasts.map((t) => t.kind)).toEqual(['error']);
    expect(store.getState().toasts[0].message).toContain('stream did not contain valid UTF-8');
    expect([...fs.readFileSync(host.path(sessionFile))]).toEqual([0x7b, 0xff, 0x7d]);
  });

  it('writes nothing before the restore has ended, unless the timer fires after it', async () => {
    useFakeClock();
    const store = makeStore({ restored: false });
    store.setFilters(['+early']);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(host.exists(sessionFile)).toBe(false);
    store.setFilters(['+late']);
    store.core.markSessionRestored();
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(JSON.parse(host.readFile(sessionFile)).filters).toEqual(['+late']);
  });

  it('flips the panel switches and keeps the dialog and sort flags out of the file', () => {
    const store = makeStore();
    store.toggleNotesPanel();
    store.openSettings();
    store.setSortMode('notes');
    expect(store.getState()).toMatchObject({
      settings: { showNotesPanel: false },
      settingsOpen: true,
      sortMode: { panel: 'notes' },
    });
    store.closeSettings();
    store.exitSortMode();
    expect(store.getState()).toMatchObject({ settingsOpen: false, sortMode: null });
  });

  it('calls subscribers at once and after every change, with the state before, until they leave', async () => {
    const store = makeStore();
    await store.addLeftTab();
    const seen: Array<[string, string | undefined]> = [];
    const stop = store.subscribe((s, previous) => seen.push([s.statusFilter, previous?.statusFilter]));
    store.setStatusFilter('all');
    // Re-activating the active tab changes nothing: nobody is called.
    store.setActiveLeftTab(store.getState().leftTabs[0].id);
    stop();
    store.setStatusFilter('completed');
    expect(seen).toEqual([
      ['active', undefined],
      ['all', 'active'],
    ]);
  });

});

describe('toasts', () => {
  it('removes a toast after 4 s, or after the given time, or when dismissed', async () => {
    useFakeClock();
    const store = makeStore();
    store.showToast('Привет');
    store.showToast('Ошибка', 'error', 1000);
    store.showToast('third', 'success');
    const [a, , c] = store.getState().toasts;
    expect(a).toMatchObject({ message: 'Привет', kind: 'info' });
    expect(a.id).not.toBe(c.id);
    store.dismissToast(c.id);
    store.dismissToast(c.id);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.getState().toasts.map((t) => t.message)).toEqual(['Привет']);
    await vi.advanceTimersByTimeAsync(2999);
    expect(store.getState().toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().toasts).toEqual([]);
  });
});

describe('native dialogs', () => {
  it('passes the text filter and takes only a single path', async () => {
    const store = makeStore();
    host.answerDialog('dialog_open', '/home/u/a.txt', ['/a', '/b'], null);
    expect(await store.openFileDialog()).toBe('/home/u/a.txt');
    expect(await store.openFileDialog()).toBeNull();
    expect(await store.openFileDialog()).toBeNull();
    expect(host.callsOf('dialog_open')[0].args).toEqual({ filters: [{ name: 'Text', extensions: ['txt'] }] });

    host.answerDialog('dialog_save', '/home/u/b.txt');
    expect(await store.saveFileDialog('Новый todo.txt 1.txt')).toBe('/home/u/b.txt');
    expect(host.callsOf('dialog_save')[0].args).toEqual({
      filters: [{ name: 'Text', extensions: ['txt'] }],
      defaultPath: 'Новый todo.txt 1.txt',
    });

    await store.showInfoDialog('Синхронизация', 'Сохранено и синхронизировано');
    expect(host.callsOf('dialog_message')[0].args).toEqual({
      title: 'Синхронизация',
      message: 'Сохранено и синхронизировано',
      kind: 'info',
    });
  });

  it('turns rejected file commands into failed results', async () => {
    host.invoke = () => Promise.reject(new Error('channel closed'));
    expect(await readFileSafe('/x')).toMatchObject({ ok: false });
    expect(await writeFileSafe('/x', '')).toMatchObject({ ok: false });
    expect(await fileExistsSafe('/x')).toMatchObject({ ok: false });
  });
});
