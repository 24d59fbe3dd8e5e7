// The decisions of drag and drop, as plain functions of what lies under the
// pointer and of the store's state: which element is a target while the
// pointer moves, and which store action a release calls.

import type { AppState, Side } from '../../store';
import { messages } from '../../store/messages';

export type DragType = 'task' | 'note';

export interface DragSource {
  type: DragType;
  id: string;
  /** The row's tab id, "" when the row does not name one. */
  fromTabId: string;
  /** "tasks" or "notes", "" when the row does not name one. */
  fromPanel: string;
}

export type DropTarget =
  | { kind: 'tab'; tabId: string; tabType: Side }
  | { kind: 'panel'; panel: 'tasks' | 'notes' };

export interface RowDropTarget {
  targetId: string;
  position: 'before' | 'after';
}

/** A mouse drag starts once the pointer is this far from the press point. */
export const DRAG_START_DISTANCE = 6;
/** The ghost sits this far right of and below the pointer. */
export const GHOST_OFFSET = 14;
/** A touch held this long on a row in sort mode starts a drag. */
export const TOUCH_HOLD_MS = 350;

export const GHOST_LABELS: Record<DragType, string> = { task: messages.tasks.dragTask, note: messages.tasks.dragNote };

/** The attributes of the row a drag starts from (null where missing). */
export interface RowAttributes {
  type: string | null;
  id: string | null;
  row: string | null;
  tabId: string | null;
  panel: string | null;
}

const isDragType = (t: string | null): t is DragType => t === 'task' || t === 'note';

/** The source of a mouse drag pressed on a row: its id from `data-drag-id`. */
export function mouseSource(row: RowAttributes): DragSource | null {
  if (!row.id || !isDragType(row.type)) return null;
  return { type: row.type, id: row.id, fromTabId: row.tabId ?? '', fromPanel: row.panel ?? '' };
}

/** The source of a touch drag held on a row: its id from `data-drag-row`. */
export function touchSource(row: RowAttributes): DragSource | null {
  if (!row.row || !isDragType(row.type)) return null;
  return { type: row.type, id: row.row, fromTabId: row.tabId ?? '', fromPanel: row.panel ?? '' };
}

/** A drag this close to a list's top or bottom edge scrolls the list. */
export const EDGE_SCROLL_ZONE = 40;
/** The most a list scrolls per frame at first, with the pointer at its very edge. */
export const EDGE_SCROLL_MAX = 24;
/** A drag held at the edge scrolls twice as fast every this many milliseconds, up to 40 times. */
export const EDGE_SCROLL_DOUBLING_MS = 600;

/**
 * Pixels to scroll a list per frame for a pointer at `y` over a list from
 * `top` to `bottom`, held near the edge for `heldMs`: negative near the top,
 * positive near the bottom, faster closer to the edge and the longer it is
 * held (a long list is crossed in seconds), 0 elsewhere.
 */
export function edgeScrollStep(y: number, top: number, bottom: number, heldMs = 0): number {
  const zone = Math.min(EDGE_SCROLL_ZONE, (bottom - top) / 4);
  if (zone <= 0) return 0;
  const speed = EDGE_SCROLL_MAX * Math.min(2 ** (Math.max(0, heldMs) / EDGE_SCROLL_DOUBLING_MS), 40);
  if (y < top + zone) return -Math.ceil((speed * (top + zone - Math.max(y, top))) / zone);
  if (y > bottom - zone) return Math.ceil((speed * (Math.min(y, bottom) - (bottom - zone))) / zone);
  return 0;
}

export function dragStarted(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_START_DISTANCE;
}

/** "after" when the pointer is below the row's vertical middle. */
export function rowPosition(pointerY: number, rowTop: number, rowHeight: number): 'before' | 'after' {
  return pointerY > rowTop + rowHeight / 2 ? 'after' : 'before';
}

/** What lies around the element under the pointer, nearest first. */
export interface Hit {
  row?: { id: string; tabId: string } | null;
  tab?: { id: string; type: string } | null;
  panel?: string | null;
}

export type Hover = { kind: 'row'; targetId: string } | DropTarget | null;

/** The target of one move of a started mouse drag. */
export function mouseHover(source: DragSource, hit: Hit, sortMode: boolean): Hover {
  const { row, tab, panel } = hit;
  if (row && row.id !== '' && row.id !== source.id && row.tabId === source.fromTabId) {
    return { kind: 'row', targetId: row.id };
  }
  if (tab) {
    if (sortMode || tab.id === '' || (tab.type !== 'left' && tab.type !== 'right')) return null;
    return { kind: 'tab', tabId: tab.id, tabType: tab.type };
  }
  if (panel !== undefined && panel !== null) {
    if (sortMode || (panel !== 'tasks' && panel !== 'notes')) return null;
    return { kind: 'panel', panel };
  }
  return null;
}

/** The row target of one move of a touch drag: any row but the dragged one. */
export function touchHover(source: DragSource, rowId: string | null): string | null {
  return rowId && rowId !== source.id ? rowId : null;
}

/** The tab that hovering makes active, or null when it already is. */
export function tabToActivate(target: DropTarget, s: AppState): { side: Side; tabId: string } | null {
  if (target.kind !== 'tab') return null;
  const active = target.tabType === 'left' ? s.activeLeftTab : s.activeRightTab;
  return active === target.tabId ? null : { side: target.tabType, tabId: target.tabId };
}

/**
 * The first file key, in the order the keys were put into the task or note
 * lists, whose list holds a record with the id (tombstones included).
 */
export function findItemFileKey(s: AppState, type: DragType, id: string): string | null {
  const lists: Record<string, { id: string }[]> = type === 'task' ? s.tasks : s.notes;
  for (const key of Object.keys(lists)) {
    if (lists[key]?.some((r) => r.id === id)) return key;
  }
  return null;
}

export type DropCall =
  | { action: 'reorderTask' | 'reorderNote'; args: [string, string, string, 'before' | 'after'] }
  | { action: 'moveNoteToTab' | 'noteToTask' | 'moveTaskToTab' | 'taskToNote'; args: [string, string] }
  | { action: 'noteToTask' | 'taskToNote' | 'moveNoteToActiveTab' | 'moveTaskToActiveTab'; args: [string] };

/** The store action a release calls, or null when the drop changes nothing. */
export function dropCall(
  source: DragSource,
  row: RowDropTarget | null,
  target: DropTarget | null,
  s: AppState,
): DropCall | null {
  const { type, id } = source;
  if (row) {
    const key = findItemFileKey(s, type, id);
    if (key === null) return null;
    return { action: type === 'task' ? 'reorderTask' : 'reorderNote', args: [key, id, row.targetId, row.position] };
  }
  if (!target) return null;
  if (target.kind === 'tab') {
    if (target.tabId === source.fromTabId) return null;
    const toTasks = target.tabType === 'left';
    if (type === 'note') return { action: toTasks ? 'noteToTask' : 'moveNoteToTab', args: [id, target.tabId] };
    return { action: toTasks ? 'moveTaskToTab' : 'taskToNote', args: [id, target.tabId] };
  }
  if (target.panel === source.fromPanel) {
    const active = target.panel === 'tasks' ? s.activeLeftTab : s.activeRightTab;
    if (active === source.fromTabId) return null;
  }
  if (type === 'note') return { action: target.panel === 'tasks' ? 'noteToTask' : 'moveNoteToActiveTab', args: [id] };
  return { action: target.panel === 'notes' ? 'taskToNote' : 'moveTaskToActiveTab', args: [id] };
}

// ---- swipes between tabs on the narrow layout ----

export const SWIPE_MIN_DX = 60;
export const SWIPE_MAX_MS = 600;

/** +1 for the next tab (a swipe to the left), -1 for the previous, 0 for none. */
export function swipeStep(dx: number, dy: number, dt: number): -1 | 0 | 1 {
  const ax = Math.abs(dx);
  if (ax < SWIPE_MIN_DX || ax < 1.2 * Math.abs(dy) || dt > SWIPE_MAX_MS) return 0;
  return dx < 0 ? 1 : -1;
}

/** The tab a swipe goes to, wrapping round; null without tabs or an active tab among them. */
export function swipeTarget(tabIds: readonly string[], activeId: string | null, step: -1 | 1): string | null {
  const count = tabIds.length;
  const index = activeId === null ? -1 : tabIds.indexOf(activeId);
  if (count === 0 || index < 0) return null;
  return tabIds[(index + step + count) % count];
}
