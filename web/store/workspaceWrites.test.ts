/// <reference types="node" />
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeStore, sessionWrites, settle, task, useFakeClock } from './test/util';

let host: HostDouble;
hostPerTest((h) => (host = h));

type Store = ReturnType<typeof makeStore>;

/** A store showing a.txt and b.txt as task tabs and n.txt as a notes tab, with every write made. */
async function openFiles(): Promise<Store> {
  host.writeFile('a.txt', 'one id:1\ntwo id:2');
  host.writeFile('b.txt', 'bee id:b1');
  host.writeFile('n.txt', '[2024-05-01 10:00]\n[# id=n1 #]\nfirst');
  const store = makeStore();
  await store.addLeftTab(host.path('a.txt'));
  await store.addLeftTab(host.path('b.txt'));
  await store.addRightTab(host.path('n.txt'));
  return store;
}

/** The workspace writes the action makes: at once, by 999 ms, and by one second after it. */
async function writesOf(store: Store, act: () => unknown): Promise<number[]> {
  await vi.advanceTimersByTimeAsync(2000);
  await settle();
  const before = sessionWrites(host);
  const seen: number[] = [];
  await act();
  await settle();
  seen.push(sessionWrites(host) - before);
  for (const ms of [999, 1]) {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
    seen.push(sessionWrites(host) - before);
  }
  return seen;
}

const NOW = [1, 1, 1];
const LATER = [0, 0, 1];
const NONE = [0, 0, 0];
const a = () => host.path('a.txt');

describe('workspace writes follow what an action changes', () => {
  it.each<[string, (s: Store) => unknown, number[]]>([
    ['a settings change', (s) => s.updateSettings({ fontSize: 20 }), NOW],
    ['a settings change of a panel switch alone', (s) => s.updateSettings({ showTodoPanel: false }), NOW],
    ['a calendar change', (s) => s.updateCalendar({ view: 'week' }), NOW],
    ['a panel switch of the side bar', (s) => s.toggleNotesPanel(), LATER],
    ['a status filter already held (not in the file)', (s) => s.setStatusFilter('active'), LATER],
    ['a splitter position already held', (s) => s.setSplitterPosition(0.5), LATER],
    ['a record edit', (s) => s.updateTask(a(), '1', { description: 'x' }), LATER],
    ['an edit of a record that is gone', (s) => s.updateTask(a(), 'gone', { description: 'x' }), LATER],
    ['a reorder of a record that is gone', (s) => s.reorderTask(a(), 'gone', '1', 'before'), LATER],
    ['a tab closed', (s) => s.closeLeftTab(s.getState().leftTabs[1].id), LATER],
    ['an update of a tab that is gone', (s) => s.updateTab('gone', { title: 'x' }), LATER],
    ['an unsaved tab opened', (s) => s.addLeftTab(), LATER],
    ['another tab chosen', (s) => s.setActiveLeftTab(s.getState().leftTabs[0].id), NONE],
    ['the settings dialog and the sort mode', (s) => (s.openSettings(), s.setSortMode('tasks')), NONE],
    ['a toast', (s) => s.showToast('x'), NONE],
    ['a file syncing that writes a modified tab', (s) => s.syncFiles(), NONE],
  ])('%s', async (_name, act, expected) => {
    useFakeClock();
    const store = await openFiles();
    // Marked, so a file syncing writes the file and clears the mark.
    store.addTask(host.path('b.txt'), task('new', 'new'));
    expect(await writesOf(store, () => act(store))).toEqual(expected);
  });

  it('writes a tab opened on a file a second after its file was read, not before', async () => {
    useFakeClock();
    host.writeFile('a.txt', 'one id:1');
    const store = makeStore();
    const held = host.hold('read_file', (args) => args.filePath === a());
    const opened = store.addLeftTab(a());
    await held.reached;
    await vi.advanceTimersByTimeAsync(1500);
    await settle();
    expect(sessionWrites(host)).toBe(0);
    held.release();
    await opened;
    await vi.advanceTimersByTimeAsync(999);
    await settle();
    expect(sessionWrites(host)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(sessionWrites(host)).toBe(1);
  });
});
