/// <reference types="node" />
import * as fs from 'node:fs';
import { createSessionManager, defaultSettings, type SessionSnapshot } from './session';
import { createSessionParts, sessionText } from './workspaceText';
import type { HostDouble } from './test/hostDouble';
import { dropHost, makeStore, settle, task, useHost } from './test/util';

function snapshot(patch: Partial<SessionSnapshot> = {}): SessionSnapshot {
  return {
    leftTabs: [],
    rightTabs: [],
    activeLeftTab: null,
    activeRightTab: null,
    splitterPosition: 0.5,
    filters: [],
    searchQuery: '',
    tasks: {},
    notes: {},
    settings: defaultSettings(),
    calendar: { open: false, selectedDate: null, view: 'month' },
    windowState: null,
    ...patch,
  };
}

describe('sessionManager', () => {
  let host: HostDouble;
  let errors: unknown[][];
  beforeEach(() => {
    errors = [];
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  });
  afterEach(() => {
    vi.restoreAllMocks();
    dropHost(host);
  });

  it.each([
    ['/home/u/.local/share/com.quillbramble.orv', '/home/u/.local/share/com.quillbramble.orv/QuillbrambleOrv/session.json'],
    ['C:\\Users\\me\\AppData\\Roaming\\com.quillbramble.orv', 'C:/Users/me/AppData/Roaming/com.quillbramble.orv/QuillbrambleOrv/session.json'],
  ])('places the workspace file below %s', async (appData, expected) => {
    host = useHost({ appDataPath: appData });
    const m = createSessionManager();
    await m.initializePaths();
    expect(m.sessionPath).toBe(expected);
  });

  it('creates its temporary folder at start', async () => {
    host = useHost();
    const m = createSessionManager();
    await settle();
    expect(m.tempDirPath).toBe(host.path('tmp') + '/Quillbramble');
    expect(fs.statSync(m.tempDirPath!).isDirectory()).toBe(true);
  });

  it('treats an empty application-data folder as unknown and writes nothing', async () => {
    host = useHost({ appDataPath: '' });
    const m = createSessionManager();
    expect(await m.saveSession(snapshot())).toBe(false);
    expect(await m.loadSession()).toBeNull();
    expect(m.sessionPath).toBeNull();
    expect(host.callsOf('write_file')).toEqual([]);
    expect(host.callsOf('mkdir').map((c) => c.args.dirPath)).not.toContain('/QuillbrambleOrv');
  });

  it('tries the paths again after the host rejected', async () => {
    host = useHost();
    let fail = true;
    const real = host.invoke.bind(host);
    host.invoke = (name, args) => (fail && name === 'get_app_data_path' ? Promise.reject('boom') : real(name, args));
    const m = createSessionManager();
    await settle();
    expect(m.sessionPath).toBeNull();
    expect(errors[0]).toEqual(['Failed to initialize session paths:', 'boom']);
    fail = false;
    expect(await m.saveSession(snapshot())).toBe(true);
    expect(m.sessionPath).not.toBeNull();
  });

  describe('loadSession', () => {
    let m: ReturnType<typeof createSessionManager>;
    const file = 'appdata/com.quillbramble.orv/QuillbrambleOrv/session.json';
    beforeEach(async () => {
      host = useHost();
      m = createSessionManager();
      await m.initializePaths();
    });

    it('gives null without a message when there is no file or it is empty', async () => {
      expect(await m.loadSession()).toBeNull();
      host.writeFile(file, '');
      expect(await m.loadSession()).toBeNull();
      expect(errors).toEqual([]);
    });

    it.each([
      ['[1,2]', [1, 2]],
      ['42', 42],
      ['{"leftTabs":[]}', { leftTabs: [] }],
    ])('returns %s as parsed', async (text, value) => {
      host.writeFile(file, text);
      expect(await m.loadSession()).toEqual(value);
    });

    it('gives null with a message for text that is not JSON', async () => {
      host.writeFile(file, '{');
      expect(await m.loadSession()).toBeNull();
      expect(errors[0][0]).toBe('Failed to load session:');
    });

    it('copies a damaged file aside before the first write replaces it', async () => {
      host.writeFile(file, '{"leftTabs": [ broken');
      host.writeFile(file + '.bad', 'older damage');
      expect(await m.loadSession()).toBeNull();
      expect(await m.saveSession(snapshot())).toBe(true);
      expect(host.readFile(file + '.bad')).toBe('older damage');
      expect(host.readFile(file + '.bad.1')).toBe('{"leftTabs": [ broken');
      expect(JSON.parse(host.readFile(file))).toEqual(snapshot());
      // Only once: the next write does not copy again.
      await m.saveSession(snapshot({ searchQuery: 'x' }));
      expect(host.exists(file + '.bad.2')).toBe(false);
    });

    it('does not overwrite a workspace file it cannot read', async () => {
      host.writeFile(file, Buffer.from([0x7b, 0xff, 0x7d]));
      expect(await m.loadSession()).toBeNull();
      expect(await m.saveSession(snapshot())).toBe(false);
      expect([...fs.readFileSync(host.path(file))]).toEqual([0x7b, 0xff, 0x7d]);
    });
  });

  it('writes the snapshot as two-space JSON without a final line end', async () => {
    host = useHost();
    const m = createSessionManager();
    const snap = snapshot({ filters: ['+дом'], tasks: { '/a.txt': [] } });
    expect(await m.saveSession(snap)).toBe(true);
    const text = host.readFile('appdata/com.quillbramble.orv/QuillbrambleOrv/session.json');
    expect(text).toBe(
      [
        '{',
        '  "leftTabs": [],',
        '  "rightTabs": [],',
        '  "activeLeftTab": null,',
        '  "activeRightTab": null,',
        '  "splitterPosition": 0.5,',
        '  "filters": [',
        '    "+дом"',
        '  ],',
        '  "searchQuery": "",',
        '  "tasks": {',
        '    "/a.txt": []',
        '  },',
        '  "notes": {},',
        '  "settings": {',
        '    "showTodoPanel": true,',
        '    "showNotesPanel": true,',
        '    "autoRefreshEnabled": true,',
        '    "autoRefreshDelay": 10,',
        '    "todoFilePath": "todo.txt",',
        '    "notesFilePath": "notes.txt",',
        '    "hotkeyTaskInsert": "Ctrl+Shift+Alt+C",',
        '    "hotkeyNoteInsert": "Ctrl+Shift+Alt+V",',
        '    "confirmDelete": true,',
        '    "webdavUrl": "",',
        '    "webdavUser": "",',
        '    "webdavPass": "",',
        '    "webdavAllowInvalidCerts": false,',
        '    "trashRetentionDays": 30,',
        '    "fontSize": 13,',
        '    "alwaysOnTop": false,',
        '    "theme": "auto"',
        '  },',
        '  "calendar": {',
        '    "open": false,',
        '    "selectedDate": null,',
        '    "view": "month"',
        '  },',
        '  "windowState": null',
        '}',
      ].join('\n'),
    );
  });

  it('writes exactly what JSON.stringify with a two-space indent writes, edits included', () => {
    const t1 = { id: 'a', raw: 'say "hi"\n', projects: ['дом'], tags: { due: '2024-05-01' }, mod: null, del: false };
    const t2 = { id: 'b', raw: '', fileOrder: 3, projects: [], tags: {}, note: undefined };
    const shared = [t1, t2] as never[];
    const snap = snapshot({
      tasks: { '/a.txt': shared, '/b.txt': shared, 'temp:x': [], '/odd': [null, 1, 'x'] as never, '/u': undefined as never },
      notes: {},
      windowState: undefined,
    });
    expect(sessionText(snap)).toBe(JSON.stringify(snap, null, 2));
    const edited = snapshot({ ...snap, tasks: { ...snap.tasks, '/a.txt': [{ ...t1, raw: 'changed' }, t2] as never[] } });
    expect(sessionText(edited)).toBe(JSON.stringify(edited, null, 2));
    for (const odd of [snapshot({ tasks: 'text' as never }), snapshot({ notes: [] as never })]) {
      expect(sessionText(odd)).toBe(JSON.stringify(odd, null, 2));
    }
  });

  it('writes what JSON.stringify writes after every kind of action (no record is changed in place)', async () => {
    host = useHost();
    const a = host.writeFile('a.txt', 'one id:1\ntwo id:2\nthree');
    const n = host.writeFile('n.txt', '[2024-05-01 10:00]\nfirst\n\n[2024-05-01 11:00]\n[# id=n2 #]\nsecond');
    const store = makeStore();
    const inSyncMode = (act: () => void) => {
      store.updateSettings({ webdavUrl: 'https://dav.example' });
      act();
      store.updateSettings({ webdavUrl: '' });
    };
    const steps: Array<[string, () => unknown]> = [
      ['open', () => store.addLeftTab(a)],
      ['open notes', () => store.addRightTab(n)],
      ['open unsaved', () => store.addLeftTab()],
      ['add', () => store.addTask(a, task('new', 'new'))],
      ['update', () => store.updateTask(a, '1', { description: 'one!' })],
      ['reorder', () => store.reorderTask(a, '2', '1', 'before')],
      ['tombstone', () => inSyncMode(() => store.deleteTask(a, 'new'))],
      ['update note', () => store.updateNote(n, 'n2', { content: 'second!' })],
      ['reorder notes', () => store.reorderNote(n, 'n2', store.getState().notes[n][1].id, 'after')],
      ['note to task', () => store.noteToTask('n2')],
      ['task to note', () => store.taskToNote('2')],
      ['move', () => store.moveTaskToActiveTab('1')],
      ['hot keys', () => (store.createHotkeyTask('hk'), store.createHotkeyNote('hk'))],
      ['save as', () => store.moveTempToPath(store.getState().leftTabs[1].id, 'todo', host.path('b.txt'))],
      ['changed outside', () => (host.writeFile('a.txt', 'outside id:1'), host.writeFile('n.txt', '[2024-05-03]\nnew'))],
      ['sync', () => store.syncFiles()],
      ['sync again', () => store.syncFiles()],
      ['close', () => store.closeRightTab(store.getState().rightTabs[0].id)],
    ];
    for (const [name, step] of steps) {
      await step();
      const snap = store.core.buildSnapshot();
      expect(sessionText(snap), name).toBe(JSON.stringify(snap, null, 2));
    }
  });

  it('makes the same parts in slices, keeping the runs between writes', async () => {
    const parts = createSessionParts(6000);
    const rec = (i: number, extra = '') => ({ id: `t${i}`, raw: `задача ${i} 😀${extra}`, tags: { n: String(i) } }) as never;
    let list: never[] = Array.from({ length: 3000 }, (_, i) => rec(i));
    const text = (p: Uint8Array[]) => new TextDecoder().decode(Buffer.concat(p));
    for (const edit of [() => {}, () => (list = list.map((r, i) => (i === 1500 ? rec(i, '!') : r))), () => (list = list.slice(7))]) {
      edit();
      const snap = snapshot({ tasks: { '/a': list, '/b': [] }, notes: { '/n': list.slice(0, 300) } });
      const whole = parts(snap);
      const sliced = await parts.sliced(snap);
      expect(text(sliced)).toBe(JSON.stringify(snap, null, 2));
      // The runs made for the whole text are taken again; only the texts
      // before, between and after the two lists are made anew.
      expect(sliced.filter((p) => !whole.includes(p) && p.length > 40).length).toBeLessThanOrEqual(3);
    }
  });

  it('cuts long lists into runs that are made again only where a record changed', () => {
    // Runs of about 300 characters, so a list of 60 records has many.
    const parts = createSessionParts(600);
    const rec = (i: number, extra = '') =>
      ({ id: `t${i}`, raw: `задача ${i} ${'x'.repeat(i % 7)}${extra}`, tags: { n: String(i) } }) as never;
    let list: never[] = Array.from({ length: 60 }, (_, i) => rec(i));
    let notes: never[] = [{ id: 'n', content: '😀'.repeat(400) }] as never[];
    const text = (p: Uint8Array[]) => new TextDecoder().decode(Buffer.concat(p));
    let last = parts(snapshot({ tasks: { '/a': list, '/b': list }, notes: { '/n': notes } }));
    const edits: Array<[string, () => void, number]> = [
      // name, the edit, at most how many runs of each task list may be new
      ['nothing', () => {}, 0],
      ['replace in the middle', () => (list = list.map((r, i) => (i === 30 ? rec(30, '!') : r))), 3],
      ['insert at the top', () => (list = [rec(100), ...list]), 3],
      ['delete in the middle', () => (list = list.filter((_, i) => i !== 20)), 3],
      ['append', () => (list = [...list, rec(101), rec(102)]), 3],
      ['insert many', () => (list = [...list.slice(0, 10), ...Array.from({ length: 30 }, (_, i) => rec(200 + i)), ...list.slice(10)]), 40],
      ['delete many', () => (list = list.slice(25)), 3],
      ['move last to top', () => (list = [list[list.length - 1], ...list.slice(0, -1)]), 5],
      ['long note', () => (notes = [...notes, { id: 'm', content: 'y'.repeat(2000) } as never]), 3],
    ];
    for (const [name, edit, most] of edits) {
      for (let round = 0; round < 3; round++) {
        edit();
        const snap = snapshot({ tasks: { '/a': list, '/b': list }, notes: { '/n': notes } });
        const made = parts(snap);
        expect(text(made), name).toBe(JSON.stringify(snap, null, 2));
        const before = new Set(last);
        // The texts between runs are made anew each time: two of them (before
        // the first list and after the last) are long; the others are short.
        const fresh = made.filter((p) => !before.has(p) && p.length > 40).length;
        expect(fresh, name).toBeLessThanOrEqual(2 + 2 * most);
        last = made;
      }
    }
    expect(last.length).toBeGreaterThan(10);
  });

  it('makes independent default settings in the fixed key order', () => {
    const a = defaultSettings();
    a.fontSize = 20;
    expect(defaultSettings().fontSize).toBe(13);
    expect(Object.keys(a)).toEqual([
      'showTodoPanel', 'showNotesPanel', 'autoRefreshEnabled', 'autoRefreshDelay', 'todoFilePath',
      'notesFilePath', 'hotkeyTaskInsert', 'hotkeyNoteInsert', 'confirmDelete', 'webdavUrl', 'webdavUser',
      'webdavPass', 'webdavAllowInvalidCerts', 'trashRetentionDays', 'fontSize', 'alwaysOnTop', 'theme',
    ]);
  });
});
