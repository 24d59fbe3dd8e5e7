/// <reference types="node" />
import * as fs from 'node:fs';
import { createNoteFromText, parseNotesFile, parseTodoFile } from '../model';
import { joinMirrorPath, safeDecodeUri, NO_MIRROR_TEXT } from './mirror';
import { serverPlace } from './webdav';
import { cases as serverNames } from './test/server-name-cases.json';
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeFullStore, task, useHost } from './test/util';
import { setHost } from './host';

let host: HostDouble;
hostPerTest((h) => (host = h));

const URL_ = 'http://127.0.0.1:1/';

describe('mirror paths', () => {
  it.each([
    ['/data/notes-sync', '/a.txt', '/data/notes-sync/a.txt'],
    ['/data/notes-sync//', 'a.txt', '/data/notes-sync/a.txt'],
    ['C:\\d\\notes-sync\\', 'sub\\a.txt', 'C:\\d\\notes-sync/sub/a.txt'],
    ['/m', '//x/y', '/m/x/y'],
  ])('joinMirrorPath(%s, %s) = %s', (base, rel, out) => expect(joinMirrorPath(base, rel)).toBe(out));

  it.each([
    ['My%20Plan.txt', 'My Plan.txt'],
    ['a+b%2B.txt', 'a+b+.txt'],
    ['%D0%B7%D0%B0%D0%B4%D0%B0%D1%87%D0%B8', 'задачи'],
    ['bad%zz.txt', 'bad%zz.txt'],
    ['%C3%28', '%C3%28'],
  ])('safeDecodeUri(%s) = %s', (text, out) => expect(safeDecodeUri(text)).toBe(out));
});

describe('mirror file names of server files', () => {
  // The engine names its files from the same table (tests/host/sync/names_test.cpp),
  // and the real host answers the page's question with it (stdioHost.test.ts).
  it.each(serverNames)('$remote is $local', async ({ remote, local }) => {
    expect(await host.invoke('sync_local_name', { remoteName: remote })).toBe(local);
    // A tab opened on the server file points at the file the engine syncs,
    // unless its decoded path holds a "." or ".." segment.
    const dots = safeDecodeUri(remote).split(/[/\\]/).some((s) => s === '.' || s === '..');
    expect(await serverPlace(URL_, '/' + remote)).toEqual(dots ? { kind: 'unusable' } : { kind: 'file', name: local, request: '/' + remote });
  });
});

/** A task tab open on a file in the mirror folder, in sync mode. */
async function syncTab(content: string, name = 'todo.txt') {
  const path = host.mirrorDir + '/' + name;
  fs.mkdirSync(host.mirrorDir, { recursive: true });
  fs.writeFileSync(path, content);
  const store = makeFullStore();
  await store.addLeftTab(path);
  store.updateSettings({ webdavUrl: URL_, webdavUser: 'u', webdavPass: 'p' });
  host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
  const read = () => fs.readFileSync(path, 'utf8');
  // The file's tasks as description, id and tombstone mark.
  const inFile = () => parseTodoFile(read(), path).map((t) => [t.description, t.id, t.del]);
  return { store, path, read, inFile };
}

const writesTo = (path: string) => host.callsOf('write_file').filter((c) => c.args.filePath === path).length;

describe('file syncing in sync mode', () => {
  it('writes fallback ids once and finds nothing to write on the next run', async () => {
    const { store, path, read, inFile } = await syncTab('a\nb');
    expect(await store.syncFiles()).toEqual({ pushed: [], pulled: [], conflicts: [], errors: [] });
    // Written with identifiers of the system's own form, never the local path.
    expect(read()).toMatch(/^a id:\d{17}\n/);
    expect(read()).not.toContain(path);
    expect(inFile().map(([text, id, del]) => [text, /^\d{17}$/.test(String(id)), del])).toEqual([['a', true, false], ['b', true, false]]);
    const list = store.getState().tasks[path];
    await store.syncFiles();
    expect(writesTo(path)).toBe(1);
    expect(store.getState().tasks[path]).toBe(list);
  });

  it('leaves a file alone that lacks nothing but the final line end', async () => {
    const old = '2024-05-01 a id:x\n2024-05-01 b id:y';
    const { store, path, read } = await syncTab(old);
    expect(await store.syncFiles()).toEqual({ pushed: [], pulled: [], conflicts: [], errors: [] });
    await store.syncFiles();
    expect(writesTo(path)).toBe(0);
    expect(read()).toBe(old);
    // A change writes the file whole, with its final line end.
    store.addTask(path, task('c', 'z'));
    await store.syncFiles();
    expect(read()).toBe('c id:z\n2024-05-01 a id:x\n2024-05-01 b id:y\n');
  });

  it('writes a deletion as a tombstone, drops it from the held list and keeps it in the file', async () => {
    const { store, path, inFile } = await syncTab('a id:1\nb id:2');
    store.deleteTask(path, '1');
    await store.syncFiles();
    expect(inFile()).toEqual([['a', '1', true], ['b', '2', false]]);
    expect(store.getState().tasks[path].map((t) => t.id)).toEqual(['2']);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
    await store.syncFiles();
    expect(inFile()).toEqual([['a', '1', true], ['b', '2', false]]);
  });

  it('keeps a line added at the top without an id whose fallback is another task\'s written id', async () => {
    const { store, path, read, inFile } = await syncTab('a\nb');
    await store.syncFiles();
    // Another tool puts a new line first: its fallback id is the one "a" was given.
    fs.writeFileSync(path, 'new line\n' + read());
    await store.syncFiles();
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(['new line', 'a', 'b']);
    const file = inFile();
    expect(file.map((t) => t[0])).toEqual(['new line', 'a', 'b']);
    expect(file[1][1]).toMatch(/^\d{17}$/);
    expect(new Set(file.map((t) => t[1])).size).toBe(3);
  });

  it('writes a line without an id that was edited here once, as the edit, at the first run', async () => {
    const { store, path, inFile } = await syncTab('a\nb\nc');
    const [, b] = store.getState().tasks[path];
    // Edited as the edit form does: the task's line changes with it.
    store.updateTask(path, b.id, { description: 'b edited', raw: 'b edited' });
    await store.syncFiles();
    expect(inFile().map((t) => t[0])).toEqual(['a', 'b edited', 'c']);
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(['a', 'b edited', 'c']);
  });

  it('takes a line the engine downloaded in the same run, and reports the engine', async () => {
    const { store, path } = await syncTab('a id:1');
    host.handle('sync_all', (args) => {
      fs.appendFileSync(path, '\nfrom server id:2');
      return { pushed: ['x.txt'], pulled: ['todo.txt'], conflicts: ['c'], deleted: ['d.txt'], errors: [] };
    });
    const report = await store.syncFiles();
    expect(report).toEqual({ pushed: ['x.txt'], pulled: ['todo.txt'], conflicts: ['c'], errors: [] });
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(['a', 'from server']);
    expect(host.callsOf('sync_all')[0].args).toEqual({
      url: URL_, username: 'u', password: 'p', remoteDir: '/', localDir: host.mirrorDir, allowInvalidCerts: false,
      mergeNames: ['todo.txt'],
    });
  });

  it('writes the held list back when the engine removed the file during the run', async () => {
    const { store, path } = await syncTab('a id:1');
    host.handle('sync_all', () => {
      fs.unlinkSync(path);
      return { pushed: [], pulled: [], conflicts: [], deleted: ['todo.txt'], errors: [] };
    });
    await store.syncFiles();
    expect(parseTodoFile(fs.readFileSync(path, 'utf8'), path).map((t) => t.id)).toEqual(['1']);
  });

  it('after a failed write keeps the tombstone held, so the next run still writes the deletion', async () => {
    const { store, path, inFile } = await syncTab('a id:1\nb id:2');
    store.deleteTask(path, '1');
    host.failWrites.add(path);
    const report = await store.syncFiles();
    expect(report.errors).toEqual(['Ошибка сохранения ' + path, 'Ошибка сохранения ' + path]);
    expect(store.getState().leftTabs[0].isModified).toBe(true);
    expect(store.getState().tasks[path].find((t) => t.id === '1')?.del).toBe(true);
    host.failWrites.clear();
    await store.syncFiles();
    expect(inFile()).toEqual([['a', '1', true], ['b', '2', false]]);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  it('never writes over a file the engine brought down that cannot be read', async () => {
    const { store, path } = await syncTab('a id:1');
    const latin1 = Buffer.from('caf\xe9 id:2', 'latin1');
    host.handle('sync_all', () => {
      fs.writeFileSync(path, latin1);
      return { pushed: [], pulled: ['todo.txt'], conflicts: [], deleted: [], errors: [] };
    });
    const report = await store.syncFiles();
    expect(report.errors).toEqual([`Ошибка синхронизации ${path}: stream did not contain valid UTF-8`]);
    expect(fs.readFileSync(path)).toEqual(latin1);
    expect(store.getState().tasks[path].map((t) => t.id)).toEqual(['1']);
  });

  it('reports a rejected server synchronisation and still runs the second pass', async () => {
    const { store, path } = await syncTab('a id:1');
    host.handle('sync_all', () => {
      fs.appendFileSync(path, '\nlate id:2');
      throw 'PROPFIND failed: connection refused';
    });
    const report = await store.syncFiles();
    expect(report.errors).toEqual(['WebDAV sync: PROPFIND failed: connection refused']);
    expect(store.getState().tasks[path]).toHaveLength(2);
  });

  it('takes a change made on another device to a task unchanged here, whatever the stamps', async () => {
    const { store, path, read, inFile } = await syncTab('a id:1\nc id:3 mod:2024-05-01-10:00:00');
    await store.syncFiles();
    // The other device completes the task and leaves its stamp as it was.
    const done = read().split('\n').map((l) => (l.includes('id:3') ? 'x 2024-05-03 ' + l : l)).join('\n');
    host.handle('sync_all', () => {
      fs.writeFileSync(path, done);
      return { pushed: [], pulled: ['todo.txt'], conflicts: [], deleted: [], errors: [] };
    });
    const report = await store.syncFiles();
    expect(report).toEqual({ pushed: [], pulled: ['todo.txt'], conflicts: [], errors: [] });
    expect(store.getState().tasks[path].find((t) => t.id === '3')?.completed).toBe(true);
    host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
    await store.syncFiles();
    expect(read()).toBe(done);
    expect(inFile()).toHaveLength(2);
  });

  it('keeps the losing version of a task changed here and on another device as a task of its own', async () => {
    const { store, path, read, inFile } = await syncTab('c id:3 mod:2024-05-01-10:00:00');
    await store.syncFiles();
    // The engine pulls the other device's edit while the task is edited here.
    host.handle('sync_all', () => {
      fs.writeFileSync(path, read().replace(/^c /m, 'edited there '));
      store.updateTask(path, '3', { description: 'edited here' });
      return { pushed: [], pulled: ['todo.txt'], conflicts: [], deleted: [], errors: [] };
    });
    const report = await store.syncFiles();
    expect(report.conflicts).toEqual([
      'todo.txt: задача «edited there» изменена и здесь, и на другом устройстве; другая версия сохранена отдельной задачей',
    ]);
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(['edited here', 'edited there']);
    expect(inFile().map((t) => t[0])).toEqual(['edited here', 'edited there']);
    // Both versions are now on both sides: the next run finds nothing to do.
    host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
    const text = read();
    expect((await store.syncFiles()).conflicts).toEqual([]);
    expect(read()).toBe(text);
  });

  it('carries an edit made while a merge writes into the merged list, and writes it at the next run', async () => {
    const { store, path, read, inFile } = await syncTab('a id:1 mod:2024-05-01-10:00:00\nb id:2 mod:2024-05-01-10:00:00');
    await store.syncFiles();
    // The engine pulls another device's edit while a task is added here, so
    // the second pass writes the merged list; a task is edited meanwhile.
    host.handle('sync_all', () => {
      fs.writeFileSync(path, read().replace(/^a /m, 'a from there '));
      store.addTask(path, task('c id:3', '3'));
      return { pushed: [], pulled: ['todo.txt'], conflicts: [], deleted: [], errors: [] };
    });
    const write = host.hold('write_file', (a) => a.filePath === path);
    const run = store.syncFiles();
    await write.reached;
    store.updateTask(path, '2', { description: 'b edited meanwhile' });
    write.release();
    await run;
    const all = ['c', 'a from there', 'b edited meanwhile'];
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(all);
    expect(store.getState().leftTabs[0].isModified).toBe(true);
    host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
    await store.syncFiles();
    expect(inFile().map((t) => t[0])).toEqual(all);
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(all);
  });

  it('joins a note added during a run with a note the engine pulled in that run', async () => {
    const path = host.mirrorDir + '/notes.txt';
    fs.mkdirSync(host.mirrorDir, { recursive: true });
    fs.writeFileSync(path, '[2024-05-01 10:00]\n[# id=n1 mod=2024-05-01-10:00:00 #]\nfirst');
    const store = makeFullStore();
    await store.addRightTab(path);
    store.updateSettings({ webdavUrl: URL_, webdavUser: 'u', webdavPass: 'p' });
    host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
    await store.syncFiles();
    host.handle('sync_all', () => {
      fs.appendFileSync(path, '\n\n[2024-05-02 08:00]\n[# id=n2 mod=2024-05-02-08:00:00 #]\nfrom the phone');
      store.addNote(path, createNoteFromText('typed during the run'));
      return { pushed: [], pulled: ['notes.txt'], conflicts: [], deleted: [], errors: [] };
    });
    expect(await store.syncFiles()).toEqual({ pushed: [], pulled: ['notes.txt'], conflicts: [], errors: [] });
    const contents = (list: { content: string; del: boolean }[]) => list.filter((n) => !n.del).map((n) => n.content);
    expect(contents(store.getState().notes[path])).toEqual(['typed during the run', 'first', 'from the phone']);
    expect(contents(parseNotesFile(fs.readFileSync(path, 'utf8')))).toEqual(['typed during the run', 'first', 'from the phone']);
    expect(store.getState().rightTabs[0].isModified).toBe(false);

    // A note deleted here and one edited on the other device meet likewise.
    store.deleteNote(path, 'n1');
    host.handle('sync_all', () => {
      fs.writeFileSync(path, fs.readFileSync(path, 'utf8').replace('from the phone', 'edited on the phone'));
      return { pushed: [], pulled: ['notes.txt'], conflicts: [], deleted: [], errors: [] };
    });
    await store.syncFiles();
    expect(contents(parseNotesFile(fs.readFileSync(path, 'utf8')))).toEqual(['typed during the run', 'edited on the phone']);
    expect(contents(store.getState().notes[path])).toEqual(['typed during the run', 'edited on the phone']);
  });

  it('asks the host nothing for the mirror without a WebDAV URL', async () => {
    const store = makeFullStore();
    const before = host.calls.length;
    expect(await store.syncMirror()).toEqual({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] });
    expect(host.calls.length).toBe(before);
  });
});

describe('an unknown application-data folder', () => {
  it('refuses sync mode with one entry and writes nothing', async () => {
    setHost(null);
    host = useHost({ appDataPath: '' });
    const path = host.writeFile('todo.txt', 'a');
    const store = makeFullStore();
    await store.addLeftTab(path);
    store.addTask(path, task('b', 'b'));
    store.updateSettings({ webdavUrl: URL_ });
    host.calls.length = 0;
    const report = await store.syncFiles();
    expect(report).toEqual({ pushed: [], pulled: [], conflicts: [], errors: [NO_MIRROR_TEXT] });
    expect(host.callsOf('write_file')).toEqual([]);
    expect(host.callsOf('sync_all')).toEqual([]);
    expect(host.callsOf('mkdir').filter((c) => String(c.args.dirPath).includes('notes-sync'))).toEqual([]);
    host.dispose();
  });
});
