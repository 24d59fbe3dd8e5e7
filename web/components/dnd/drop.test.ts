import { initialState } from '../../store/core';
import type { AppState, Note, Task } from '../../store';
import {
  dropCall,
  edgeScrollStep,
  findItemFileKey,
  mouseHover,
  mouseSource,
  swipeStep,
  swipeTarget,
  tabToActivate,
  touchHover,
  touchSource,
  type DragSource,
  type DropTarget,
  type Hit,
} from './drop';

const task: DragSource = { type: 'task', id: 't1', fromTabId: 'L1', fromPanel: 'tasks' };
const note: DragSource = { type: 'note', id: 'n1', fromTabId: 'R1', fromPanel: 'notes' };

function state(patch: Partial<AppState> = {}): AppState {
  return { ...initialState(), activeLeftTab: 'L1', activeRightTab: 'R1', ...patch };
}

const rec = (id: string, del = false) => ({ id, del }) as unknown as Task & Note;

describe('sources', () => {
  test.each([
    [{ type: 'task', id: 't1', row: 't1', tabId: 'L1', panel: 'tasks' }, task],
    [{ type: 'note', id: 'n1', row: 'n1', tabId: null, panel: null }, { type: 'note', id: 'n1', fromTabId: '', fromPanel: '' }],
    [{ type: 'task', id: '', row: 't1', tabId: 'L1', panel: 'tasks' }, null],
    [{ type: 'tab', id: 'x', row: 'x', tabId: 'L1', panel: 'tasks' }, null],
    [{ type: null, id: 'x', row: 'x', tabId: 'L1', panel: 'tasks' }, null],
  ])('a mouse press on %j arms %j', (row, expected) => {
    expect(mouseSource(row)).toEqual(expected);
  });

  test('a touch reads the id from data-drag-row', () => {
    expect(touchSource({ type: 'task', id: null, row: 't1', tabId: 'L1', panel: 'tasks' })).toEqual(task);
    expect(touchSource({ type: 'task', id: 't1', row: '', tabId: 'L1', panel: 'tasks' })).toBeNull();
  });
});

describe('mouseHover', () => {
  const cases: [string, DragSource, Hit, boolean, ReturnType<typeof mouseHover>][] = [
    ['a row of the same tab', task, { row: { id: 't2', tabId: 'L1' }, panel: 'tasks' }, false, { kind: 'row', targetId: 't2' }],
    ['a row of the same tab in sort mode', task, { row: { id: 't2', tabId: 'L1' }, panel: 'tasks' }, true, { kind: 'row', targetId: 't2' }],
    ['its own row: the panel', task, { row: { id: 't1', tabId: 'L1' }, panel: 'tasks' }, false, { kind: 'panel', panel: 'tasks' }],
    ['a row of another tab: the panel', task, { row: { id: 't9', tabId: 'L2' }, panel: 'tasks' }, false, { kind: 'panel', panel: 'tasks' }],
    ['a row of another tab in sort mode', task, { row: { id: 't9', tabId: 'L2' }, panel: 'tasks' }, true, null],
    ['a note card from the task side', task, { row: { id: 'n1', tabId: 'R1' }, panel: 'notes' }, false, { kind: 'panel', panel: 'notes' }],
    ['a row with an empty id', task, { row: { id: '', tabId: 'L1' }, panel: 'tasks' }, false, { kind: 'panel', panel: 'tasks' }],
    ['a tab', task, { tab: { id: 'R2', type: 'right' } }, false, { kind: 'tab', tabId: 'R2', tabType: 'right' }],
    ['a tab in sort mode', task, { tab: { id: 'R2', type: 'right' } }, true, null],
    ['a tab without an id', task, { tab: { id: '', type: 'left' }, panel: 'tasks' }, false, null],
    ['a tab of an unknown side', note, { tab: { id: 'X', type: 'middle' } }, false, null],
    ['the notes panel', task, { panel: 'notes' }, false, { kind: 'panel', panel: 'notes' }],
    ['a panel in sort mode', note, { panel: 'tasks' }, true, null],
    ['an unknown panel', note, { panel: 'sidebar' }, false, null],
    ['nothing', note, {}, false, null],
  ];
  test.each(cases)('%s', (_, source, hit, sortMode, expected) => {
    expect(mouseHover(source, hit, sortMode)).toEqual(expected);
  });
});

test('touchHover takes any row but the dragged one, other tabs included', () => {
  expect([touchHover(task, 't2'), touchHover(task, 't1'), touchHover(task, null), touchHover(task, '')]).toEqual([
    't2',
    null,
    null,
    null,
  ]);
});

test('hovering a tab activates it unless it is already the active tab of its side', () => {
  const s = state();
  expect(tabToActivate({ kind: 'tab', tabId: 'L2', tabType: 'left' }, s)).toEqual({ side: 'left', tabId: 'L2' });
  expect(tabToActivate({ kind: 'tab', tabId: 'R1', tabType: 'right' }, s)).toBeNull();
  expect(tabToActivate({ kind: 'tab', tabId: 'R1', tabType: 'left' }, s)).toEqual({ side: 'left', tabId: 'R1' });
  expect(tabToActivate({ kind: 'panel', panel: 'tasks' }, s)).toBeNull();
});

test('findItemFileKey takes the first key in insertion order whose list holds the id, tombstones too', () => {
  const s = state({
    tasks: { '/b.txt': [rec('x')], '/a.txt': [rec('t1', true)], 'temp:9': [rec('t1')] },
    notes: { '/n.txt': [rec('n1')] },
  });
  expect(findItemFileKey(s, 'task', 't1')).toBe('/a.txt');
  expect(findItemFileKey(s, 'note', 'n1')).toBe('/n.txt');
  expect(findItemFileKey(s, 'note', 't1')).toBeNull();
});

describe('dropCall', () => {
  const s = state({ tasks: { '/a.txt': [rec('t1'), rec('t2')] }, notes: { '/n.txt': [rec('n1')] } });
  const tab = (tabId: string, tabType: 'left' | 'right'): DropTarget => ({ kind: 'tab', tabId, tabType });
  const panel = (p: 'tasks' | 'notes'): DropTarget => ({ kind: 'panel', panel: p });
  const cases: [string, DragSource, DropTarget | null, AppState, ReturnType<typeof dropCall>][] = [
    ['note on a notes tab', note, tab('R2', 'right'), s, { action: 'moveNoteToTab', args: ['n1', 'R2'] }],
    ['note on a task tab', note, tab('L1', 'left'), s, { action: 'noteToTask', args: ['n1', 'L1'] }],
    ['task on a task tab', task, tab('L2', 'left'), s, { action: 'moveTaskToTab', args: ['t1', 'L2'] }],
    ['task on a notes tab', task, tab('R1', 'right'), s, { action: 'taskToNote', args: ['t1', 'R1'] }],
    ['task on its own tab', task, tab('L1', 'left'), s, null],
    ['note on the task panel', note, panel('tasks'), s, { action: 'noteToTask', args: ['n1'] }],
    ['note on the task panel with no task tab', note, panel('tasks'), state({ activeLeftTab: null }), { action: 'noteToTask', args: ['n1'] }],
    ['note on its notes panel', note, panel('notes'), s, null],
    ['note on its notes panel showing another tab', note, panel('notes'), state({ activeRightTab: 'R2' }), { action: 'moveNoteToActiveTab', args: ['n1'] }],
    ['task on the notes panel', task, panel('notes'), s, { action: 'taskToNote', args: ['t1'] }],
    ['task on its task panel', task, panel('tasks'), s, null],
    ['task on its task panel showing another tab', task, panel('tasks'), state({ activeLeftTab: 'L2' }), { action: 'moveTaskToActiveTab', args: ['t1'] }],
    ['a source without a panel on a panel', { ...task, fromPanel: '' }, panel('tasks'), s, { action: 'moveTaskToActiveTab', args: ['t1'] }],
    ['no target', task, null, s, null],
  ];
  test.each(cases)('%s', (_, source, target, st, expected) => {
    expect(dropCall(source, null, target, st)).toEqual(expected);
  });

  test('a row target reorders within the list that holds the record, and nothing when none does', () => {
    expect(dropCall(task, { targetId: 't2', position: 'after' }, null, s)).toEqual({
      action: 'reorderTask',
      args: ['/a.txt', 't1', 't2', 'after'],
    });
    expect(dropCall(note, { targetId: 'n0', position: 'before' }, null, s)).toEqual({
      action: 'reorderNote',
      args: ['/n.txt', 'n1', 'n0', 'before'],
    });
    expect(dropCall({ ...task, id: 'gone' }, { targetId: 't2', position: 'after' }, null, s)).toBeNull();
  });
});

describe('swipes', () => {
  test.each([
    [-59, 0, 100, 0],
    [-60, 0, 100, 1],
    [-80, 20, 500, 1],
    [80, -20, 500, -1],
    [-80, 70, 100, 0],
    [-84, 70, 100, 1],
    [-80, 0, 601, 0],
    [-80, 0, 600, 1],
  ])('dx %d, dy %d in %d ms steps %d', (dx, dy, dt, step) => {
    expect(swipeStep(dx, dy, dt)).toBe(step);
  });

  test('the step wraps round the tabs; no tabs or no active tab among them switch nothing', () => {
    const ids = ['a', 'b', 'c'];
    expect([swipeTarget(ids, 'a', 1), swipeTarget(ids, 'c', 1), swipeTarget(ids, 'a', -1)]).toEqual(['b', 'a', 'c']);
    expect(swipeTarget([], null, 1)).toBeNull();
    expect(swipeTarget(ids, 'zz', 1)).toBeNull();
    expect(swipeTarget(ids, null, -1)).toBeNull();
  });
});

describe('scrolling a list while dragging near its edge', () => {
  test.each([
    ['middle of the list', 300, 0],
    ['just outside the top zone', 140, 0],
    ['inside the top zone', 130, -6],
    ['at the top edge', 100, -24],
    ['above the list', 50, -24],
    ['inside the bottom zone', 470, 6],
    ['at the bottom edge', 500, 24],
    ['below the list', 600, 24],
  ])('%s', (_name, y, step) => {
    expect(edgeScrollStep(y, 100, 500)).toBe(step);
  });

  test.each([
    [0, -24],
    [600, -48],
    [1200, -96],
    [60000, -960],
  ])('held at the edge for %d ms it scrolls faster, up to 40 times', (held, step) => {
    expect(edgeScrollStep(100, 100, 500, held)).toBe(step);
  });

  test('a short list has a zone of a quarter of its height, and none without height', () => {
    expect(edgeScrollStep(105, 100, 140)).toBe(-12);
    expect(edgeScrollStep(120, 100, 140)).toBe(0);
    expect(edgeScrollStep(100, 100, 100)).toBe(0);
  });
});
