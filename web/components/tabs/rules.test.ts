import type { PanelTab, Task } from '../../store';
import { task } from '../../store/test/util';
import { closeDecision, menuMoveTarget, webdavSavePath } from './rules';

const tab = (path: string | null, isModified: boolean): PanelTab => ({
  id: 't',
  path,
  title: 't',
  isModified,
  scrollPosition: 0,
  type: 'todo',
});
const liveTask = task('a id:1');
const deadTask: Task = { ...task('b id:2'), del: true };

describe('close decision', () => {
  it.each([
    ['file tab, modified, sync mode', tab('/a', true), [liveTask], true, 'sync-dialog'],
    ['file tab, modified, local mode', tab('/a', true), [liveTask], false, 'close'],
    ['file tab, clean, sync mode', tab('/a', false), [liveTask], true, 'confirm'],
    ['file tab, clean, local mode', tab('/a', false), [], false, 'confirm'],
    ['unsaved tab with records, never marked', tab(null, false), [liveTask], false, 'save-question'],
    ['unsaved tab with records, sync mode', tab(null, true), [liveTask], true, 'save-question'],
    ['unsaved tab with only tombstones', tab(null, false), [deadTask], false, 'confirm'],
    ['unsaved tab, no list', tab(null, false), undefined, true, 'confirm'],
    ['unsaved tab, marked, emptied, local mode', tab(null, true), [], false, 'close'],
  ] as const)('%s: %s', (_what, t, list, sync, decision) => {
    expect(closeDecision(t, list as Task[] | undefined, sync)).toBe(decision);
  });
});

describe('menu moves and server save names', () => {
  const tabs = ['a', 'b', 'c'].map((id) => ({ ...tab(null, false), id }));
  it.each([
    ['a', -1, null],
    ['a', 1, 1],
    ['c', 1, null],
    ['c', -1, 1],
    ['zz', 1, null],
  ] as const)('tab %s moved by %d goes to %j', (id, step, to) => {
    expect(menuMoveTarget(tabs, id, step)).toBe(to);
  });

  it.each([
    ['/plan.TXT', '/plan.TXT.txt'],
    ['/plan.txt', '/plan.txt'],
    ['/dir/plan', '/dir/plan.txt'],
  ])('%s is sent as %s', (path, sent) => {
    expect(webdavSavePath(path)).toBe(sent);
  });
});
