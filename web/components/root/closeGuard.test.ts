import { createCloseGuard, type CloseGuardDeps } from './closeGuard';
import { emptyReport, type SyncReport } from '../../store';
import { hostPerTest, makeStore, settle } from '../../store/test/util';
import type { HostDouble } from '../../store/test/hostDouble';

let host: HostDouble;
hostPerTest((h) => {
  host = h;
  h.handle('force_close', () => null);
});

const SESSION = 'appdata/com.quillbramble.orv/QuillbrambleOrv/session.json';

async function storeWithTab(webdavUrl = '') {
  const store = makeStore();
  store.updateSettings({ webdavUrl });
  await store.addLeftTab(host.writeFile('todo.txt', 'old task\n'));
  await settle();
  return store;
}

function guardOf(store: ReturnType<typeof makeStore>, over: Partial<CloseGuardDeps> = {}) {
  const dialogs: string[] = [];
  const guard = createCloseGuard({
    getState: () => store.getState(),
    syncFiles: () => store.syncFiles(),
    saveSessionNow: () => store.saveSessionNow(),
    reportSync: (run, trigger) => store.reportSync(run, trigger),
    invoke: (name, args) => host.invoke(name, args),
    ...over,
  });
  guard.subscribe((d) => dialogs.push(d.open ? (d.running ? 'running' : 'open') : 'closed'));
  return { guard, dialogs };
}

const closes = () => host.callsOf('force_close').length;

describe('closing the window', () => {
  test('in local mode the edit made a moment ago is in the workspace file before the window closes', async () => {
    const store = await storeWithTab();
    store.createHotkeyTask('fresh edit');
    const { guard, dialogs } = guardOf(store);
    await guard.onCloseRequested();
    expect(dialogs).toEqual([]);
    expect(closes()).toBe(1);
    const names = host.calls.map((c) => c.name);
    expect(names.lastIndexOf('write_file')).toBeLessThan(names.indexOf('force_close'));
    expect(host.readFile(SESSION)).toContain('fresh edit');
  });

  test('in local mode the modified files are written before the window closes, and the tabs are clean in the workspace', async () => {
    const store = await storeWithTab();
    store.createHotkeyTask('fresh edit');
    const { guard, dialogs } = guardOf(store);
    await guard.onCloseRequested();
    expect([dialogs, closes()]).toEqual([[], 1]);
    expect(host.readFile('todo.txt')).toContain('fresh edit');
    expect(JSON.parse(host.readFile(SESSION)).leftTabs[0].isModified).toBe(false);
  });

  test('a file write that never answers keeps the window open only for the time limit, the edit kept in the workspace', async () => {
    const store = await storeWithTab();
    store.createHotkeyTask('fresh edit');
    const stuck = host.hold('write_file', (a) => String(a.filePath).endsWith('todo.txt'));
    const { guard } = guardOf(store, { writeLimitMs: 50 });
    await guard.onCloseRequested();
    expect(closes()).toBe(1);
    const saved = JSON.parse(host.readFile(SESSION));
    expect(saved.leftTabs[0].isModified).toBe(true);
    expect(JSON.stringify(saved.tasks)).toContain('fresh edit');
    stuck.release();
  });

  test('a workspace write that never answers keeps the window open only for the time limit', async () => {
    const store = await storeWithTab();
    const held = host.hold('write_file');
    const { guard } = guardOf(store, { saveLimitMs: 50 });
    await guard.onCloseRequested();
    await held.reached;
    expect(closes()).toBe(1);
    held.release();
  });

  test('sync mode with a modified tab asks; "Отмена" keeps it open, the next request asks again, "Нет" closes', async () => {
    const store = await storeWithTab('http://127.0.0.1:9/dav');
    store.createHotkeyTask('unsent');
    const { guard, dialogs } = guardOf(store);
    await guard.onCloseRequested();
    guard.cancelWindowClose();
    await guard.onCloseRequested();
    expect([dialogs, closes()]).toEqual([['open', 'closed', 'open'], 0]);
    await guard.confirmCloseWithoutSync();
    expect([dialogs.at(-1), closes()]).toEqual(['closed', 1]);
    // Once answered, every later request closes at once.
    await guard.onCloseRequested();
    expect([dialogs.length, closes()]).toEqual([4, 2]);
  });

  test('sync mode without a modified tab closes at once', async () => {
    const store = await storeWithTab('http://127.0.0.1:9/dav');
    const { guard, dialogs } = guardOf(store);
    await guard.onCloseRequested();
    expect([dialogs, closes()]).toEqual([[], 1]);
  });

  test('"Да" that reports errors keeps the window open with the report toast, and the next request asks again', async () => {
    const store = await storeWithTab('http://127.0.0.1:9/dav');
    store.createHotkeyTask('unsent');
    let finish!: (r: SyncReport) => void;
    const { guard, dialogs } = guardOf(store, { syncFiles: () => new Promise((r) => (finish = r)) });
    await guard.onCloseRequested();
    const yes = guard.confirmCloseWithSync();
    // While it runs, the overlay, "Отмена", "Нет" and a second "Да" do nothing.
    guard.overlayClick();
    guard.cancelWindowClose();
    await guard.confirmCloseWithoutSync();
    await guard.confirmCloseWithSync();
    expect(guard.dialog()).toEqual({ open: true, running: true });
    finish({ ...emptyReport(), pushed: ['a.txt'], errors: ['PUT failed: timeout'] });
    await yes;
    expect([dialogs, closes()]).toEqual([['open', 'running', 'closed'], 0]);
    expect(store.getState().toasts.map((t) => [t.message, t.kind])).toContainEqual([
      'Синхронизация завершена\nЗагружено: a.txt\nОшибки: PUT failed: timeout',
      'error',
    ]);
    await guard.onCloseRequested();
    expect(guard.dialog().open).toBe(true);
  });

  test('"Да" whose run succeeds, or throws, closes the window', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const syncFiles of [async () => emptyReport(), () => Promise.reject(new Error('boom'))]) {
      const store = await storeWithTab('http://127.0.0.1:9/dav');
      store.createHotkeyTask('unsent');
      const { guard } = guardOf(store, { syncFiles });
      await guard.onCloseRequested();
      const before = closes();
      await guard.confirmCloseWithSync();
      expect([guard.dialog().open, closes() - before]).toEqual([false, 1]);
    }
  });
});
