// Record actions: add, update and delete of tasks and notes, conversions
// between the panels, moves between files, manual order and hot-key inserts.

import { createNoteFromText, makeModTimestamp, makeTaskId, parseTaskLine, utcToday } from '../model';
import type { StoreCore } from './core';
import { fileKey, listOf, localMinuteText, newId, putFirst, sideOf, tabsOf, withList } from './lists';
import type { AppState, Note, PanelTab, Task, TabType } from './types';
import { messages } from './messages';

type Rec = Task | Note;

/** Said when an action's record is no longer in its list (another program changed or removed its line). */
export const RECORD_GONE = messages.files.recordGone;

/** Marks tabs modified; a tab already marked keeps its record, and an unchanged list is kept. */
function mark(tabs: PanelTab[], which: (t: PanelTab) => boolean, firstOnly: boolean): PanelTab[] {
  let done = false;
  let changed = false;
  const next = tabs.map((t) => {
    if (done || !which(t)) return t;
    if (firstOnly) done = true;
    if (t.isModified) return t;
    changed = true;
    return { ...t, isModified: true };
  });
  return changed ? next : tabs;
}

function markFirstByPath(s: AppState, kind: TabType, key: string, tempToo: boolean): AppState {
  const match = (t: PanelTab) => t.path === key || (tempToo && 'temp:' + t.id === key);
  return kind === 'todo'
    ? { ...s, leftTabs: mark(s.leftTabs, match, true) }
    : { ...s, rightTabs: mark(s.rightTabs, match, true) };
}

function markById(s: AppState, kind: TabType, tabId: string): AppState {
  const match = (t: PanelTab) => t.id === tabId;
  return kind === 'todo'
    ? { ...s, leftTabs: mark(s.leftTabs, match, true) }
    : { ...s, rightTabs: mark(s.rightTabs, match, true) };
}

interface TabOpeners {
  addLeftTab(path?: string | null): Promise<void>;
  addRightTab(path?: string | null): Promise<void>;
}

/**
 * The ids of a list's records in order, kept beside the list an update made
 * (lists are never changed in place), so that the next update of one record
 * of a long list finds it by a search of the ids rather than a read of every
 * record. A list with no ids kept gets them in one pass.
 */
const keptIds = new WeakMap<readonly Rec[], string[]>();
function idsOf(list: readonly Rec[]): string[] {
  let ids = keptIds.get(list);
  if (!ids || ids.length !== list.length) {
    ids = list.map((r) => r.id);
    keptIds.set(list, ids);
  }
  return ids;
}

/** Lists an update made by replacing one record: the list before and where. */
const oneReplaced = new WeakMap<readonly unknown[], { from: readonly unknown[]; at: number }>();

/** The list `after` was made from by replacing the record at `at`, when an update made it so. */
export function replacedFrom(after: readonly unknown[]): { from: readonly unknown[]; at: number } | undefined {
  return oneReplaced.get(after);
}

export function createRecordActions(core: StoreCore, tabs: TabOpeners) {
  const { get, set } = core;
  const listsOf = (s: AppState, kind: TabType): Record<string, Rec[]> => (kind === 'todo' ? s.tasks : s.notes);
  /** A record that is not in its list: the user is told, and the workspace written a second later all the same. */
  const gone = () => {
    core.scheduleSessionSave();
    core.showToast(RECORD_GONE, 'error');
  };

  function add(kind: TabType, key: string, record: Rec): void {
    const s = get();
    const next = withList(s, kind, key, putFirst(listOf(s, kind, key) as Rec[] | undefined, record) as Task[]);
    // An unsaved task tab is never marked; an unsaved notes tab is.
    set(markFirstByPath(next, kind, key, kind === 'notes'));
  }

  function update(kind: TabType, key: string, id: string, patch: Partial<Rec>): void {
    const s = get();
    const list = (listOf(s, kind, key) ?? []) as Rec[];
    let next = s;
    // One copy of the list; the records with the id are found in the list's
    // ids (kept from the last update), not by reading every record.
    let ids = idsOf(list);
    let at = ids.indexOf(id);
    if (at >= 0 && list[at].id !== id) {
      // Not the ids of this list after all: read again.
      keptIds.delete(list);
      ids = idsOf(list);
      at = ids.indexOf(id);
    }
    let mod: string | null = null;
    const changed = at >= 0 ? list.slice() : list;
    const first = at;
    let count = 0;
    while (at >= 0) {
      changed[at] = { ...changed[at], ...patch, mod: (mod ??= makeModTimestamp()) } as Rec;
      count++;
      at = ids.indexOf(id, at + 1);
    }
    if (mod !== null && (patch.id === undefined || patch.id === id)) keptIds.set(changed, ids);
    if (count === 1) oneReplaced.set(changed, { from: list, at: first });
    if (!listOf(s, kind, key) || mod !== null) next = withList(s, kind, key, changed as Task[]);
    set(markFirstByPath(next, kind, key, false));
    if (next === s) gone();
  }

  function remove(kind: TabType, key: string, id: string): void {
    const s = get();
    const list = (listOf(s, kind, key) ?? []) as Rec[];
    let next = s;
    if (!listOf(s, kind, key) || list.some((r) => r.id === id)) {
      let changed: Rec[];
      if (core.isSyncMode()) {
        const mod = makeModTimestamp();
        changed = list.map((r) => (r.id === id ? { ...r, del: true, mod } : r));
      } else {
        changed = list.filter((r) => r.id !== id);
      }
      next = withList(s, kind, key, changed as Task[]);
    }
    set(markFirstByPath(next, kind, key, kind === 'notes'));
    if (next === s) gone();
  }

  /**
   * Finds the live record with the id: first in the lists of the panel's
   * open tabs (in tab order), then in every list in key order, so a stale
   * copy under an old key is not taken for the record the user sees.
   */
  function findSource(kind: TabType, id: string): { key: string; record: Rec } | null {
    const s = get();
    const lists = listsOf(s, kind);
    const keys = [...tabsOf(s, sideOf(kind)).map(fileKey), ...Object.keys(lists)];
    const seen = new Set<string>();
    for (const key of keys) {
      if (seen.has(key)) continue;
      seen.add(key);
      const record = lists[key]?.find((r) => r.id === id && !r.del);
      if (record) return { key, record };
    }
    core.showToast(RECORD_GONE, 'error');
    return null;
  }

  function activeTab(s: AppState, kind: TabType): PanelTab | undefined {
    const id = kind === 'todo' ? s.activeLeftTab : s.activeRightTab;
    return id === null ? undefined : tabsOf(s, sideOf(kind)).find((t) => t.id === id);
  }

  async function openNewTab(kind: TabType): Promise<PanelTab | undefined> {
    await (kind === 'todo' ? tabs.addLeftTab() : tabs.addRightTab());
    const list = tabsOf(get(), sideOf(kind));
    return list[list.length - 1];
  }

  /** The tab a conversion lands in: the named tab, the active one, or a new one. */
  async function conversionTarget(kind: TabType, tabId?: string): Promise<PanelTab | undefined> {
    if (tabId !== undefined && tabId !== null) return tabsOf(get(), sideOf(kind)).find((t) => t.id === tabId);
    return activeTab(get(), kind) ?? (await openNewTab(kind));
  }

  /** Puts a record first in the target tab's list and marks that tab. */
  function land(kind: TabType, target: PanelTab, record: Rec): void {
    const s = get();
    const key = fileKey(target);
    const next = withList(s, kind, key, putFirst(listOf(s, kind, key) as Rec[] | undefined, record) as Task[]);
    set(markById(next, kind, target.id));
  }

  async function noteToTask(noteId: string, tabId?: string): Promise<boolean> {
    const src = findSource('notes', noteId);
    if (!src) return false;
    const target = await conversionTarget('todo', tabId);
    if (!target) return false;
    const note = src.record as Note;
    const date = note.timestamp ? note.timestamp.split(/\s/)[0] : utcToday();
    const text = (note.content ?? '')
      .split('\n')
      .map((l) => l.trim())
      .filter((l) => l !== '')
      .join(' ');
    const tags = [...note.contexts.map((c) => '@' + c), ...note.projects.map((p) => '+' + p)].join(' ');
    const stamp = makeModTimestamp();
    const line = [date, text, tags, 'mod:' + stamp].join(' ').trim().replace(/\s+/g, ' ');
    const id = makeTaskId();
    // The note's text cannot give the task another id or make it a tombstone.
    const task: Task = { ...parseTaskLine(line, id), id, del: false };
    delete task.fileOrder;
    remove('notes', src.key, noteId);
    land('todo', target, task);
    return true;
  }

  async function taskToNote(taskId: string, tabId?: string): Promise<boolean> {
    const src = findSource('todo', taskId);
    if (!src) return false;
    const target = await conversionTarget('notes', tabId);
    if (!target) return false;
    const task = src.record as Task;
    const tags = [...task.contexts.map((c) => '@' + c), ...task.projects.map((p) => '+' + p)].join(' ');
    const text = [task.description, tags].filter((part) => part !== '').join('\n');
    const note = createNoteFromText(text);
    remove('todo', src.key, taskId);
    land('notes', target, note);
    return true;
  }

  function moveTo(kind: TabType, src: { key: string; record: Rec }, target: PanelTab): boolean {
    if (fileKey(target) === src.key) return false;
    remove(kind, src.key, src.record.id);
    land(kind, target, { ...src.record, del: false, mod: makeModTimestamp() });
    return true;
  }

  function moveToTab(kind: TabType, id: string, tabId: string): boolean {
    const src = findSource(kind, id);
    if (!src) return false;
    const target = tabsOf(get(), sideOf(kind)).find((t) => t.id === tabId);
    if (!target) return false;
    return moveTo(kind, src, target);
  }

  async function moveToActiveTab(kind: TabType, id: string): Promise<boolean> {
    const src = findSource(kind, id);
    if (!src) return false;
    const s = get();
    let target = activeTab(s, kind);
    if (target && fileKey(target) === src.key) {
      target = tabsOf(s, sideOf(kind)).find((t) => fileKey(t) !== src.key);
    }
    if (!target) target = await openNewTab(kind);
    if (!target) return false;
    return moveTo(kind, src, target);
  }

  function reorder(kind: TabType, key: string, id: string, targetId: string, position: 'before' | 'after'): void {
    const s = get();
    const list = [...((listOf(s, kind, key) ?? []) as Rec[])];
    const from = list.findIndex((r) => r.id === id);
    if (from >= 0) {
      const [moved] = list.splice(from, 1);
      const at = list.findIndex((r) => r.id === targetId);
      if (at >= 0) {
        list.splice(position === 'before' ? at : at + 1, 0, moved);
        let next: AppState;
        if (kind === 'todo') {
          const renumbered = (list as Task[]).map((t, i) => (t.fileOrder === i ? t : { ...t, fileOrder: i }));
          next = withList(s, kind, key, renumbered);
          if (next.sortConfig.field !== 'file') next = { ...next, sortConfig: { ...next.sortConfig, field: 'file' } };
          next = { ...next, leftTabs: mark(next.leftTabs, (t) => t.path === key, false) };
        } else {
          next = withList(s, kind, key, list as Note[]);
          next = { ...next, rightTabs: mark(next.rightTabs, (t) => t.path === key, false) };
        }
        set(next);
        return;
      }
    }
    gone();
  }

  function createHotkeyTask(text: string): void {
    const tab = activeTab(get(), 'todo');
    if (!tab) return;
    const task: Task = {
      id: makeTaskId(),
      raw: '',
      completed: false,
      priority: null,
      completionDate: null,
      creationDate: utcToday(),
      description: text.trim(),
      projects: [],
      contexts: [],
      tags: {},
      rec: null,
      threshold: null,
      mod: makeModTimestamp(),
      del: false,
    };
    land('todo', tab, task);
  }

  function createHotkeyNote(text: string): void {
    const tab = activeTab(get(), 'notes');
    if (!tab) return;
    const note: Note = {
      id: newId(),
      raw: '',
      timestamp: localMinuteText(),
      content: text.trim(),
      projects: [],
      contexts: [],
      tags: {},
      mod: makeModTimestamp(),
      del: false,
    };
    land('notes', tab, note);
  }

  return {
    addTask: (key: string, task: Task) => add('todo', key, task),
    updateTask: (key: string, id: string, patch: Partial<Task>) => update('todo', key, id, patch),
    deleteTask: (key: string, id: string) => remove('todo', key, id),
    addNote: (key: string, note: Note) => add('notes', key, note),
    updateNote: (key: string, id: string, patch: Partial<Note>) => update('notes', key, id, patch),
    deleteNote: (key: string, id: string) => remove('notes', key, id),
    noteToTask,
    taskToNote,
    moveNoteToTab: (noteId: string, tabId: string) => moveToTab('notes', noteId, tabId),
    moveTaskToTab: (taskId: string, tabId: string) => moveToTab('todo', taskId, tabId),
    moveNoteToActiveTab: (noteId: string) => moveToActiveTab('notes', noteId),
    moveTaskToActiveTab: (taskId: string) => moveToActiveTab('todo', taskId),
    reorderTask: (key: string, id: string, targetId: string, position: 'before' | 'after') =>
      reorder('todo', key, id, targetId, position),
    reorderNote: (key: string, id: string, targetId: string, position: 'before' | 'after') =>
      reorder('notes', key, id, targetId, position),
    createHotkeyTask,
    createHotkeyNote,
  };
}
