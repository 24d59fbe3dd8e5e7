/// <reference types="node" />
import * as fs from 'node:fs';
import { createNoteFromText } from '../model';
import type { HostDouble } from './test/hostDouble';
import { passwordNotMovedText, passwordNotLoadedText } from './webdav';
import { hostPerTest, makeFullStore, settle, task, useFakeClock } from './test/util';
import type { PanelTab, TabType } from './types';

let host: HostDouble;
hostPerTest((h) => (host = h));

const sessionRel = 'appdata/com.quillbramble.orv/QuillbrambleOrv/session.json';
const sessionFile = (snapshot: unknown) => host.writeFile(sessionRel, JSON.stringify(snapshot));
const written = () => JSON.parse(host.readFile(sessionRel));

const tab = (id: string, path: string | null, type: TabType = 'todo', isModified = false): PanelTab => ({
  id, path, title: path ? path.slice(path.lastIndexOf('/') + 1) : id, isModified, scrollPosition: 0, type,
});

async function restore(snapshot?: unknown) {
  if (snapshot !== undefined) sessionFile(snapshot);
  const store = makeFullStore({ restored: false });
  await store.restoreSession();
  await settle();
  return store;
}

describe('restoreSession without a workspace file', () => {
  it('loads once more after 1000 ms, then starts empty and writes nothing until a change', async () => {
    useFakeClock();
    const store = makeFullStore({ restored: false });
    const done = store.restoreSession();
    await settle();
    const loads = () => host.callsOf('file_exists').filter((c) => String(c.args.filePath).endsWith('session.json')).length;
    expect(loads()).toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(loads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(loads()).toBe(2);
    expect(store.getState().leftTabs).toEqual([]);
    expect(host.exists(sessionRel)).toBe(false);
    store.setFilters(['+x']);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(written().filters).toEqual(['+x']);
  });

  it('finds the file on the second load', async () => {
    useFakeClock();
    const store = makeFullStore({ restored: false });
    const done = store.restoreSession();
    await settle();
    sessionFile({ searchQuery: 'late' });
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(store.getState().searchQuery).toBe('late');
  });
});

describe('restoreSession of a workspace file', () => {
  it.each([
    ['tasks a text, leftTabs no list', { tasks: 'x', leftTabs: 5, searchQuery: 'q' }, { tasks: {}, leftTabs: [], searchQuery: 'q' }],
    ['calendar week, open 1', { calendar: { view: 'week', open: 1, selectedDate: '2024-05-01' } }, { calendar: { view: 'week', open: true, selectedDate: '2024-05-01' } }],
    ['calendar view other', { calendar: { view: 'day' } }, { calendar: { view: 'month', open: false, selectedDate: null } }],
    ['splitter 0.95, filters no list', { splitterPosition: 0.95, filters: '+a' }, { splitterPosition: 0.95, filters: [] }],
    ['nothing at all', {}, { splitterPosition: 0.5, filters: [], searchQuery: '', activeLeftTab: null, windowState: null }],
    ['settings as stored', { settings: { theme: 'dark' } }, { settings: { theme: 'dark' } }],
    ['window state', { windowState: { x: 1, y: 2, w: 3, h: 4 } }, { windowState: { x: 1, y: 2, w: 3, h: 4 } }],
  ])('%s', async (_name, snapshot, expected) => {
    const store = await restore(snapshot);
    expect(store.getState()).toMatchObject(expected);
    expect(store.getState().statusFilter).toBe('active');
  });

  it('reads every open file afresh, keeps the stored list of an empty or unreadable one, and writes at once', async () => {
    const changed = host.writeFile('changed.txt', 'new outside id:n');
    const empty = host.writeFile('empty.txt', '');
    const missing = host.path('missing.txt');
    const notes = host.writeFile('notes.txt', '## 2024-05-01 10:00\nfrom disk\n');
    const stored = [task('stored id:s', 's')];
    const store = await restore({
      leftTabs: [tab('1', changed), tab('2', empty), tab('3', missing), tab('4', null)],
      rightTabs: [tab('5', notes, 'notes')],
      tasks: { [changed]: stored, [empty]: stored, [missing]: stored, 'temp:4': stored },
      notes: { [notes]: [createNoteFromText('old')] },
      settings: { webdavUser: '', webdavPass: 'secret' },
    });
    const s = store.getState();
    expect(s.tasks[changed].map((t) => t.id)).toEqual(['n']);
    for (const key of [empty, missing, 'temp:4']) expect(s.tasks[key].map((t) => t.id)).toEqual(['s']);
    expect(s.notes[notes].map((n) => n.content)).toEqual([expect.stringContaining('from disk')]);
    const file = written();
    expect(file.tasks[changed].map((t: { id: string }) => t.id)).toEqual(['n']);
    expect(file.settings.webdavPass).toBe('');
  });

  it("keeps a modified tab's stored edits and mark, joining lines added to its file", async () => {
    const path = host.writeFile('todo.txt', 'old text id:1\nadded outside id:2');
    const edited = { ...task('edited in the program id:1', '1'), mod: '2024-05-02-10:00:00' };
    const store = await restore({ leftTabs: [tab('1', path, 'todo', true)], tasks: { [path]: [edited] } });
    const s = store.getState();
    expect(s.tasks[path].map((t) => t.description)).toEqual(['edited in the program', 'added outside']);
    expect(s.leftTabs[0].isModified).toBe(true);
    await store.syncFiles();
    // Neither line had a creation date, nor gets one through the workspace file.
    expect(host.readFile('todo.txt')).toBe('edited in the program mod:2024-05-02-10:00:00 id:1\nadded outside id:2\n');
  });

  it('keeps what the user does while the restore waits for the host', async () => {
    const path = host.writeFile('todo.txt', 'a id:1');
    sessionFile({ leftTabs: [tab('r', path)], activeLeftTab: 'r', tasks: { [path]: [] } });
    const store = makeFullStore({ restored: false });
    const read = host.hold('read_file', (a) => a.filePath === path);
    const done = store.restoreSession();
    // A hot-key insert into a new tab before the workspace is back.
    await store.addLeftTab();
    const early = store.getState().leftTabs[0];
    store.addTask('temp:' + early.id, task('early', 'e'));
    await read.reached;
    // A task added to the restored tab while its file is read.
    store.addTask(path, task('during', 'd'));
    read.release();
    await done;
    const s = store.getState();
    expect(s.leftTabs.map((t) => t.id)).toEqual(['r', early.id]);
    expect(s.activeLeftTab).toBe('r');
    expect(s.tasks['temp:' + early.id].map((t) => t.id)).toEqual(['e']);
    expect(s.tasks[path].map((t) => t.id)).toEqual(['d', '1']);
  });

  it('keeps the task tab of a file stored open in both panels and tells the user', async () => {
    const path = host.writeFile('both.txt', 'a id:1');
    const store = await restore({ leftTabs: [tab('1', path)], rightTabs: [tab('2', path, 'notes'), tab('3', null, 'notes')] });
    expect(store.getState().leftTabs.map((t) => t.id)).toEqual(['1']);
    expect(store.getState().rightTabs.map((t) => t.id)).toEqual(['3']);
    expect(store.getState().toasts.map((t) => t.kind)).toEqual(['error']);
  });
});

describe('restoreSession with WebDAV', () => {
  it('maps "webdav:" keys into the mirror folder, moves a stored password into the keyring, syncs before reading', async () => {
    const order: string[] = [];
    host.handle('sync_all', (args) => {
      order.push('sync:' + args.password);
      fs.mkdirSync(host.mirrorDir, { recursive: true });
      fs.writeFileSync(host.mirrorDir + '/plan.txt', 'pulled id:p');
      return { pushed: [], pulled: ['plan.txt'], conflicts: [], deleted: [], errors: [] };
    });
    const settings = { webdavUrl: 'http://127.0.0.1:1/', webdavUser: 'u', webdavPass: 'legacy' };
    const store = await restore({
      leftTabs: [tab('1', 'webdav:/plan.txt'), tab('2', 'webdav:sub\\a.txt')],
      tasks: { 'webdav:/plan.txt': [task('stored id:s', 's')], 'webdav:sub\\a.txt': [] },
      settings,
    });
    const plan = host.mirrorDir + '/plan.txt';
    const s = store.getState();
    expect(s.leftTabs.map((t) => t.path)).toEqual([plan, host.mirrorDir + '/sub/a.txt']);
    expect(Object.keys(s.tasks)).toEqual([plan, host.mirrorDir + '/sub/a.txt']);
    expect(s.tasks[plan].map((t) => t.id)).toEqual(['p']);
    expect(order).toEqual(['sync:legacy']);
    expect(host.passwords.get('u')).toBe('legacy');
    expect(s.settings.webdavPass).toBe('legacy');
    expect(written().settings.webdavPass).toBe('');
  });

  it('keeps the password in an older workspace file until the keyring has it, and says so when it will not', async () => {
    const refusal = 'Platform secure storage failure: the collection is locked';
    host.handle('webdav_password_save', () => {
      throw refusal;
    });
    const store = await restore({ settings: { webdavUser: 'old', webdavPass: 'in-file' }, searchQuery: 'a' });
    store.setFilters(['+b']);
    await store.saveSessionNow();
    expect(written().settings.webdavPass).toBe('in-file');
    expect(store.getState().toasts.map((t) => t.message)).toEqual([passwordNotMovedText(refusal)]);
    expect(store.getState().settings.webdavPass).toBe('in-file');
    // Saved again from the settings once the keyring takes it: blank from then on.
    host.handle('webdav_password_save', ({ username, password }) => {
      host.passwords.set(username as string, password as string);
      return null;
    });
    expect(await store.webdavPasswordSave('old', 'in-file')).toBe(true);
    store.setFilters(['+c']);
    await store.saveSessionNow();
    expect(written().settings.webdavPass).toBe('');
  });

  it('writes the password of an older workspace file blank once the keyring has taken it, not before', async () => {
    const held = host.hold('webdav_password_save');
    const again = await restore({ settings: { webdavUser: 'old2', webdavPass: 'in-file2' }, searchQuery: 'a' });
    again.setFilters(['+c']);
    await again.saveSessionNow();
    expect(written().settings.webdavPass).toBe('in-file2');
    held.release();
    await settle();
    again.setFilters(['+d']);
    await again.saveSessionNow();
    expect(written().settings.webdavPass).toBe('');
    expect(host.passwords.get('old2')).toBe('in-file2');
  });

  it('tells the user when the keyring cannot give the stored password', async () => {
    const locked = "Couldn't access platform secure storage: no answer within 20 s (the keyring is locked or waits for a password)";
    host.handle('webdav_password_load', () => {
      throw locked;
    });
    const store = await restore({ settings: { webdavUser: 'u', webdavPass: '' } });
    expect(store.getState().settings.webdavPass).toBe('');
    expect(store.getState().toasts.map((t) => t.message)).toEqual([passwordNotLoadedText(locked)]);
  });

  it.each([
    ['a stored password', true, 'kept'],
    ['no stored password', false, ''],
  ])('loads the password from the keyring: %s', async (_name, stored, expected) => {
    if (stored) host.passwords.set('u', 'kept');
    const store = await restore({ settings: { webdavUser: 'u', webdavPass: '' } });
    expect(store.getState().settings.webdavPass).toBe(expected);
  });
});
