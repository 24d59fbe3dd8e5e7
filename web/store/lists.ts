// Pure helpers over tabs and record lists, shared by the store's actions.

import { readNotesFile, serializeTask, type ReadNote } from '../model';
import type { AppState, Note, PanelTab, TabType, Task } from './types';
import { messages } from './messages';

/** The side of the window a panel is on: the task panel left, the notes panel right. */
export type Side = 'left' | 'right';

/** The panel of a kind of tab: task tabs on the left, notes tabs on the right. */
export function sideOf(kind: TabType): Side {
  return kind === 'todo' ? 'left' : 'right';
}

/** A panel, named by its side or by the kind of tab it shows. */
export type Panel = Side | TabType;

const isLeft = (panel: Panel) => panel === 'left' || panel === 'todo';

export function tabsOf(s: AppState, panel: Panel): PanelTab[] {
  return isLeft(panel) ? s.leftTabs : s.rightTabs;
}

export function withTabs(s: AppState, panel: Panel, tabs: PanelTab[]): AppState {
  return isLeft(panel) ? { ...s, leftTabs: tabs } : { ...s, rightTabs: tabs };
}

/** The state with the panel's active tab; the same state when that tab is already active. */
export function withActive(s: AppState, side: Side, id: string | null): AppState {
  if ((side === 'left' ? s.activeLeftTab : s.activeRightTab) === id) return s;
  return side === 'left' ? { ...s, activeLeftTab: id } : { ...s, activeRightTab: id };
}

/** Adds records made while a file was being read to the records read from it. */
export function joinRead<T extends { id: string }>(during: readonly T[], read: readonly T[]): T[] {
  const ids = new Set(during.map((r) => r.id));
  return [...during, ...read.filter((r) => !ids.has(r.id))];
}

/** The key under which a tab's list is kept: its path, or "temp:" and its id. */
export function fileKey(tab: Pick<PanelTab, 'id' | 'path'>): string {
  return tab.path ? tab.path : 'temp:' + tab.id;
}

export function isTempKey(key: string): boolean {
  return key.startsWith('temp:') || key.startsWith('webdav:');
}

/** The last segment of a path, after its last "/" or "\". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function newId(): string {
  return crypto.randomUUID();
}

/** Local time as "yyyy-MM-dd HH:mm", the header form of a note. */
export function localMinuteText(d: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

/** Puts a record first, dropping tombstones that carry the same id. */
export function putFirst<T extends { id: string; del: boolean }>(list: readonly T[] | undefined, record: T): T[] {
  // One pass and one copy: lists of 100,000 records get one record at a time.
  const next = [record];
  for (const r of list ?? []) if (!(r.del && r.id === record.id)) next.push(r);
  return next;
}

export function live<T extends { del: boolean }>(list: readonly T[]): T[] {
  return list.some((r) => r.del) ? list.filter((r) => !r.del) : (list as T[]);
}

// A task's line, cached per record: records are never changed in place.
const lineCache = new WeakMap<Task, string>();
export function taskLine(task: Task): string {
  let line = lineCache.get(task);
  if (line === undefined) {
    line = serializeTask(task);
    lineCache.set(task, line);
  }
  return line;
}

/** Two task lists differ unless their tasks write the same lines in the same order. */
export function tasksDiffer(a: readonly Task[], b: readonly Task[]): boolean {
  if (a.length !== b.length) return true;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && taskLine(a[i]) !== taskLine(b[i])) return true;
  return false;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a as object);
    const kb = Object.keys(b as object);
    if (ka.length !== kb.length) return false;
    return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameValue((a as never)[k], (b as never)[k]));
  }
  return false;
}

const byId = (x: Note, y: Note) => (x.id < y.id ? -1 : x.id > y.id ? 1 : 0);

/** Note lists are equal when, both sorted by id, every note matches in every field. */
export function notesEqual(a: readonly Note[], b: readonly Note[]): boolean {
  if (a.length !== b.length) return false;
  const sa = [...a].sort(byId);
  const sb = [...b].sort(byId);
  return sa.every((n, i) => sameValue(n, sb[i]));
}

/**
 * Reads a notes file keeping ids stable: a note without a stored id takes the
 * id of the held note it matches (same timestamp and content), looked for in
 * file order after the last match, then anywhere, so reading a clean file
 * again gives the same list and notes added or removed outside leave the
 * others their ids.
 */
export function parseNotesKeepingIds(content: string, held: readonly Note[] | undefined): Note[] {
  return keepNoteIds(readNotesFile(content), held);
}

/** The notes read from a file, given the ids of the held notes they match (see `parseNotesKeepingIds`). */
export function keepNoteIds(read: readonly ReadNote[], held: readonly Note[] | undefined): Note[] {
  if (!held || held.length === 0) return read.map((r) => r.note);
  const taken = new Set<string>();
  for (const r of read) if (r.storedId) taken.add(r.note.id);
  const claimed = new Set<number>();
  const same = (n: Note, j: number) =>
    !claimed.has(j) && !taken.has(held[j].id) && held[j].timestamp === n.timestamp && held[j].content === n.content;
  let next = 0;
  return read.map(({ note: n, storedId }) => {
    if (storedId) return n;
    let j = -1;
    for (let k = next; k < held.length && j < 0; k++) if (same(n, k)) j = k;
    for (let k = 0; k < next && j < 0; k++) if (same(n, k)) j = k;
    if (j < 0) return n;
    claimed.add(j);
    next = j + 1;
    return { ...n, id: held[j].id };
  });
}

/** Stores a list under a key of the task or note map, as a new map. */
export function withList(s: AppState, kind: TabType, key: string, list: Task[] | Note[]): AppState {
  return kind === 'todo'
    ? { ...s, tasks: { ...s.tasks, [key]: list as Task[] } }
    : { ...s, notes: { ...s.notes, [key]: list as Note[] } };
}

export function listOf(s: AppState, kind: TabType, key: string): Task[] | Note[] | undefined {
  return kind === 'todo' ? s.tasks[key] : s.notes[key];
}

/**
 * The refusal text when a path is open in the other panel: a file shown as
 * tasks and as notes at once would be written in both forms over each other.
 */
export function otherPanelRefusal(s: AppState, kind: TabType, path: string): string | null {
  const other = kind === 'todo' ? s.rightTabs : s.leftTabs;
  if (!other.some((t) => t.path === path)) return null;
  return kind === 'todo'
    ? messages.files.openInNotesPanel(path)
    : messages.files.openInTasksPanel(path);
}
