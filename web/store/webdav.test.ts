/// <reference types="node" />
import * as fs from 'node:fs';
import { parseTodoFile } from '../model';
import {
  serverPlace, SUBFOLDER_TEXT, NO_APP_DATA_TEXT, passwordNotLoadedText, passwordNotSavedText,
} from './webdav';
import { setHost } from './host';
import { NO_ENTRY, type HostDouble } from './test/hostDouble';
import { hostPerTest, makeFullStore, task, useHost } from './test/util';

let host: HostDouble;
hostPerTest((h) => (host = h));

const URL_ = 'http://127.0.0.1:1/';

function onServer(rel: string, content: string) {
  fs.mkdirSync(host.serverRoot + rel.slice(0, rel.lastIndexOf('/')), { recursive: true });
  fs.writeFileSync(host.serverRoot + rel, content);
}

function davStore(url = URL_) {
  const store = makeFullStore();
  store.updateSettings({ webdavUrl: url, webdavUser: 'u', webdavPass: 'p' });
  return store;
}

const messages = () => host.callsOf('dialog_message').map((c) => [c.args.title, c.args.message, c.args.kind]);

describe('server paths', () => {
  it.each([
    [URL_, '/a.txt', { kind: 'file', name: 'a.txt', request: '/a.txt' }],
    [URL_, '/My%20Plan.txt', { kind: 'file', name: 'My Plan.txt', request: '/My%20Plan.txt' }],
    ['http://h/dav/', '/dav/a.txt', { kind: 'file', name: 'a.txt', request: '/a.txt' }],
    ['http://h/dav', 'http://h/dav/a%3Ab.txt', { kind: 'file', name: 'a_b.txt', request: 'http://h/dav/a%3Ab.txt' }],
    [URL_, '/Notes/My%20Plan.txt', { kind: 'subfolder' }],
    [URL_, '/a%2Fb.txt', { kind: 'file', name: 'a_b.txt', request: '/a%2Fb.txt' }],
    [URL_, '/caf%E9.txt', { kind: 'file', name: 'caf\uFFFD.txt', request: '/caf%E9.txt' }],
    [URL_, '/', { kind: 'unusable' }],
    [URL_, '/../x.txt', { kind: 'unusable' }],
    [URL_, '/%2E%2E/x.txt', { kind: 'unusable' }],
    [URL_, '..\\x.txt', { kind: 'unusable' }],
    [URL_, 'http://other/x.txt', { kind: 'unusable' }],
  ])('%s with %s', async (url, remote, place) => expect(await serverPlace(url, remote)).toEqual(place));
});

describe('thin WebDAV actions', () => {
  it('lists nothing and asks nothing without a URL, and lists the server folder with one', async () => {
    const store = makeFullStore();
    expect(await store.webdavList('/')).toEqual([]);
    expect(host.callsOf('webdav_list')).toEqual([]);
    onServer('/a.txt', 'x');
    store.updateSettings({ webdavUrl: URL_, webdavUser: 'u', webdavPass: 'p', webdavAllowInvalidCerts: true });
    expect((await store.webdavList('/')).map((e) => e.name)).toEqual(['a.txt']);
    expect(host.callsOf('webdav_list')[0].args).toEqual({
      url: URL_, username: 'u', password: 'p', allowInvalidCerts: true, remotePath: '/',
    });
  });

  it('passes rejections on as each action promises, with one console line', async () => {
    const store = davStore();
    const fail = (err: string) => () => {
      throw err;
    };
    for (const name of ['webdav_list', 'webdav_read', 'webdav_write', 'webdav_delete', 'webdav_password_save', 'webdav_password_delete']) {
      host.handle(name, fail('HTTP 401'));
    }
    const log = vi.mocked(console.error);
    log.mockClear();
    expect(await store.webdavList('/')).toEqual([]);
    await expect(store.webdavRead('/a.txt')).rejects.toBe('HTTP 401');
    await expect(store.webdavWrite('/a.txt', 'x')).rejects.toBe('HTTP 401');
    await expect(store.webdavDelete('/a.txt')).rejects.toBe('HTTP 401');
    expect(await store.webdavPasswordSave('u', 'p')).toBe(false);
    expect(await store.webdavPasswordDelete('u')).toBeUndefined();
    expect(log.mock.calls).toEqual(
      ['webdav_list', 'webdav_read', 'webdav_write', 'webdav_delete', 'webdav_password_save', 'webdav_password_delete'].map(
        (n) => [n + ' error:', 'HTTP 401'],
      ),
    );
  });

  it('tells the user when the keyring does not take or give a password; nothing stored is not told', async () => {
    const store = makeFullStore();
    const toasts = () => store.getState().toasts.map((t) => [t.message, t.kind]);
    expect(await store.webdavPasswordLoad('nobody')).toBe('');
    expect(toasts()).toEqual([]);
    const locked = "Couldn't access platform secure storage: no answer within 20 s (the keyring is locked or waits for a password)";
    host.handle('webdav_password_save', () => {
      throw locked;
    });
    host.handle('webdav_password_load', () => {
      throw locked;
    });
    expect(await store.webdavPasswordSave('u', 'p')).toBe(false);
    expect(await store.webdavPasswordLoad('u')).toBe('');
    expect(toasts()).toEqual([
      [passwordNotSavedText(locked), 'error'],
      [passwordNotLoadedText(locked), 'error'],
    ]);
    expect(passwordNotSavedText(locked)).toContain('только до закрытия программы');
  });

  it('saves, loads and deletes a password; a missing one loads as ""', async () => {
    const store = makeFullStore();
    expect(await store.webdavPasswordLoad('u')).toBe('');
    expect(await store.webdavPasswordSave('u', 'secret')).toBe(true);
    expect(await store.webdavPasswordLoad('u')).toBe('secret');
    await store.webdavPasswordDelete('u');
    expect(host.passwords.has('u')).toBe(false);
    await expect(host.invoke('webdav_password_load', { username: 'u' })).rejects.toBe(NO_ENTRY);
  });
});

describe('webdavOpenTab', () => {
  it('downloads a missing file into the mirror folder and opens it', async () => {
    onServer('/My Plan.txt', 'a id:1\nb id:2');
    const store = davStore();
    await store.webdavOpenTab('todo', '/My%20Plan.txt');
    const mirrorFile = host.mirrorDir + '/My Plan.txt';
    expect(fs.readFileSync(mirrorFile, 'utf8')).toBe('a id:1\nb id:2');
    expect(host.callsOf('webdav_read')[0].args.remotePath).toBe('/My%20Plan.txt');
    const s = store.getState();
    expect(s.leftTabs.map((t) => [t.title, t.path, t.isModified])).toEqual([['My Plan.txt', mirrorFile, false]]);
    expect(s.activeLeftTab).toBe(s.leftTabs[0].id);
    expect(s.tasks[mirrorFile].map((t) => t.id)).toEqual(['1', '2']);
  });

  it('lets a synchronisation bring a missing file of the URL folder down first, so the engine knows it', async () => {
    const store = davStore();
    const mirrorFile = host.mirrorDir + '/plan.txt';
    host.handle('sync_all', () => {
      fs.mkdirSync(host.mirrorDir, { recursive: true });
      fs.writeFileSync(mirrorFile, 'a id:1');
      return { pushed: [], pulled: ['plan.txt'], conflicts: [], deleted: [], errors: [] };
    });
    await store.webdavOpenTab('todo', '/plan.txt');
    expect(host.callsOf('sync_all')).toHaveLength(1);
    // The engine keeps what it brings down as the base of the file's merge.
    expect(host.callsOf('sync_all')[0].args.mergeNames).toEqual(['plan.txt']);
    expect(host.callsOf('webdav_read')).toEqual([]);
    expect(store.getState().tasks[mirrorFile].map((t) => t.id)).toEqual(['1']);
    // A file already in the mirror folder opens without a run.
    await store.webdavOpenTab('todo', '/plan.txt');
    expect(host.callsOf('sync_all')).toHaveLength(1);
  });

  it('opens a notes file in the notes panel and an existing mirror copy without downloading', async () => {
    fs.mkdirSync(host.mirrorDir, { recursive: true });
    fs.writeFileSync(host.mirrorDir + '/n.txt', '## 2024-05-01 10:00\nmirror note\n');
    onServer('/n.txt', '## 2024-05-01 10:00\nserver note\n');
    const store = davStore();
    await store.webdavOpenTab('notes', '/n.txt');
    // The server's text is only compared with the copy, which stays as it is.
    expect(host.callsOf('write_file').filter((c) => !String(c.args.filePath).endsWith('session.json'))).toEqual([]);
    expect(fs.readFileSync(host.mirrorDir + '/n.txt', 'utf8')).toBe('## 2024-05-01 10:00\nmirror note\n');
    const path = host.mirrorDir + '/n.txt';
    expect(store.getState().rightTabs.map((t) => t.path)).toEqual([path]);
    expect(store.getState().notes[path].map((n) => n.content)).toEqual([expect.stringContaining('mirror note')]);
  });

  it.each([
    ['a refused download', () => {}, '/gone.txt', ['Ошибка WebDAV', 'HTTP 404: Not Found', 'error']],
    ['a failed mirror write', () => host.failWrites.add(host.mirrorDir + '/a.txt'), '/a.txt', ['Ошибка', 'Не удалось сохранить файл в локальное зеркало:\n' + '<mirror>/a.txt', 'error']],
    ['a file in a subfolder', () => {}, '/Notes/a.txt', ['Ошибка', SUBFOLDER_TEXT, 'error']],
  ])('shows %s and opens no tab', async (_name, arrange, remote, message) => {
    onServer('/a.txt', 'a');
    onServer('/Notes/a.txt', 'a');
    arrange();
    const store = davStore();
    await store.webdavOpenTab('todo', remote);
    expect(messages()).toEqual([message.map((m) => m.replace('<mirror>', host.mirrorDir))]);
    expect(store.getState().leftTabs).toEqual([]);
    expect(fs.existsSync(host.mirrorDir + '/Notes')).toBe(false);
  });

  it.each([['/../evil.txt'], ['/%2e%2e/evil.txt'], ['/']])('opens nothing and writes nothing for %s', async (remote) => {
    const store = davStore();
    await store.webdavOpenTab('todo', remote);
    expect(store.getState().leftTabs).toEqual([]);
    expect(host.callsOf('webdav_read')).toEqual([]);
    expect(host.callsOf('write_file').filter((c) => !String(c.args.filePath).endsWith('session.json'))).toEqual([]);
  });

  it('titles a malformed escape undecoded, and shows a file already open instead of reading over its list', async () => {
    onServer('/100%zz.txt', 'a id:1');
    const store = davStore();
    await store.webdavOpenTab('todo', '/100%zz.txt');
    const [tab] = store.getState().leftTabs;
    expect(tab.title).toBe('100%zz.txt');
    store.addTask(tab.path!, task('edited', 'e'));
    await store.webdavOpenTab('todo', '/100%zz.txt');
    expect(store.getState().leftTabs).toHaveLength(1);
    expect(store.getState().tasks[tab.path!].map((t) => t.id)).toEqual(['e', '1']);
  });

  it('opens no tab when the application-data folder is unknown', async () => {
    setHost(null);
    host.dispose();
    host = useHost({ appDataPath: '' });
    onServer('/a.txt', 'a');
    const store = davStore();
    await store.webdavOpenTab('todo', '/a.txt');
    expect(messages()).toEqual([['Ошибка', NO_APP_DATA_TEXT, 'error']]);
    expect(store.getState().leftTabs).toEqual([]);
  });
});

describe('webdavSaveTab', () => {
  it('writes an unsaved tab with its tombstones to the mirror and moves the tab there', async () => {
    const store = davStore();
    await store.addLeftTab();
    const { id } = store.getState().leftTabs[0];
    const temp = 'temp:' + id;
    store.addTask(temp, task('keep', 'k'));
    store.addTask(temp, task('gone', 'g'));
    store.deleteTask(temp, 'g');
    expect(await store.webdavSaveTab(id, 'todo', '/plan.txt')).toBe(true);
    const path = host.mirrorDir + '/plan.txt';
    expect(parseTodoFile(fs.readFileSync(path, 'utf8'), path).map((t) => [t.description, t.del])).toEqual([
      ['gone', true],
      ['keep', false],
    ]);
    const s = store.getState();
    expect(s.leftTabs[0]).toMatchObject({ path, isModified: false, title: 'Новый todo.txt 1' });
    expect(s.tasks[path]).toHaveLength(2);
    expect(s.tasks[temp]).toHaveLength(2);
  });

  it('writes nothing when the mirror file holds the same text, and still moves the tab', async () => {
    const store = davStore();
    await store.addLeftTab();
    const { id } = store.getState().leftTabs[0];
    store.addTask('temp:' + id, task('x', 'x'));
    await store.webdavSaveTab(id, 'todo', '/same.txt');
    const path = host.mirrorDir + '/same.txt';
    fs.writeFileSync(path, '\n' + fs.readFileSync(path, 'utf8') + '\n\n');
    await store.addLeftTab();
    const second = store.getState().leftTabs[1].id;
    store.addTask('temp:' + second, store.getState().tasks[path][0]);
    const before = host.callsOf('write_file').length;
    expect(await store.webdavSaveTab(second, 'todo', '/same.txt')).toBe(true);
    expect(host.callsOf('write_file').length).toBe(before);
    expect(store.getState().leftTabs[1].path).toBe(path);
  });

  it.each([
    ['an unknown tab id', 'nope', '/x.txt', null],
    ['a ".." segment', null, '/%2E%2E/x.txt', null],
    ['a subfolder', null, '/sub/x.txt', SUBFOLDER_TEXT],
    ['a failed mirror write', null, '/full.txt', 'Не удалось сохранить файл в локальное зеркало'],
  ])('answers false for %s and leaves the tab as it was', async (_name, id, remote, toast) => {
    host.failWrites.add(host.mirrorDir + '/full.txt');
    const store = davStore();
    await store.addLeftTab();
    const tab = store.getState().leftTabs[0];
    expect(await store.webdavSaveTab(id ?? tab.id, 'todo', remote)).toBe(false);
    expect(store.getState().leftTabs[0]).toEqual(tab);
    const toasts = store.getState().toasts.map((t) => t.message);
    if (toast) expect(toasts.some((m) => m.startsWith(toast))).toBe(true);
    else expect(toasts).toEqual([]);
  });
});

describe('one file in both panels', () => {
  it('is refused by every way a tab gets a path, with a toast, and the existing tab stays', async () => {
    const store = davStore();
    const path = host.writeFile('shared.txt', 'a id:1');
    await store.addLeftTab(path);
    await store.addRightTab(path);
    await store.addRightTab();
    const unsaved = store.getState().rightTabs[0];
    expect(store.moveTempToPath(unsaved.id, 'notes', path)).toBe(false);
    expect(store.refuseOtherPanel('notes', path)).toBe(true);
    expect(store.refuseOtherPanel('notes', host.path('other.txt'))).toBe(false);
    onServer('/m.txt', 'x');
    await store.webdavOpenTab('notes', '/m.txt');
    await store.webdavOpenTab('todo', '/m.txt');
    await store.addLeftTab();
    const temp = store.getState().leftTabs.at(-1)!;
    expect(await store.webdavSaveTab(temp.id, 'todo', '/m.txt')).toBe(false);
    const s = store.getState();
    expect(s.leftTabs.map((t) => t.path)).toEqual([path, null]);
    expect(s.rightTabs.map((t) => t.path)).toEqual([null, host.mirrorDir + '/m.txt']);
    expect(s.toasts.filter((t) => t.kind === 'error')).toHaveLength(5);
  });
});
