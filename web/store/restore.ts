// The workspace restore at start: the workspace file's tabs, lists and
// settings, then (in sync mode) one synchronisation of the mirror folder,
// then a fresh read of every open file. Whatever the user does meanwhile is
// joined with what is restored.

import type { StoreCore } from './core';
import { keepCopyBeside, valueOr } from './files';
import { joinOver, restoreIdentities } from './identity';
import { joinedNotice, reconcile } from './openFiles/reconcile';
import { initialState } from './state';
import { joinRead, otherPanelRefusal, withList } from './lists';
import type { Mirror } from './mirror';
import { readShowingFirst, wholeAfterFirst } from './reading';
import { defaultSettings, type AppSettings } from './session';
import type { AppState, CalendarState, Note, NoteLists, PanelTab, SyncResult, Task, TabType, TaskLists } from './types';
import { mapLegacyLists, mapLegacyTabs, settlePassword } from './webdav';
import { messages } from './messages';

export const RESTORE_RETRY_MS = 1000;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const delay = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Lists made while the restore waited (not in the state it started from) go over the restored ones. */
function joinLists<T extends { id: string }>(
  restored: Record<string, T[]>,
  now: Record<string, T[]>,
  before: Record<string, T[]>,
): Record<string, T[]> {
  const out = { ...restored };
  for (const [key, list] of Object.entries(now)) {
    if (before[key] === list) continue;
    out[key] = Array.isArray(restored[key]) ? joinRead(list, restored[key]) : list;
  }
  return out;
}

/** Restored tabs first, then tabs opened meanwhile that show another file. */
function joinTabs(restored: PanelTab[], now: PanelTab[]): PanelTab[] {
  const ids = new Set(restored.map((t) => t?.id));
  const paths = new Set(restored.map((t) => t?.path).filter((p) => p));
  const added = now.filter((t) => !ids.has(t.id) && !(t.path && paths.has(t.path)));
  return added.length ? [...restored, ...added] : restored;
}

function calendarOf(stored: unknown): CalendarState {
  const c = isRecord(stored) ? stored : {};
  return {
    open: Boolean(c.open),
    selectedDate: (c.selectedDate as string | null | undefined) ?? null,
    view: c.view === 'week' ? 'week' : 'month',
  };
}

export function createRestore(core: StoreCore, mirror: Mirror, syncMirror: () => Promise<SyncResult>) {
  const { get, set } = core;

  async function load(): Promise<unknown> {
    try {
      return await core.sessionManager.loadSession();
    } catch (err) {
      console.error('Failed to load session:', err);
      return null;
    }
  }

  /**
   * A file's list as read now; a modified tab's stored list keeps its edits,
   * joined with what the file adds. A large task file without a stored list
   * shows its first tasks while the rest is read (`shown`: the list the state
   * holds for it) and stores its whole list itself: then null, as for a file
   * that could not be read.
   */
  async function reread(
    kind: TabType,
    tab: PanelTab,
    stored: Task[] | Note[] | undefined,
    shown: Task[] | Note[] | undefined,
  ): Promise<Task[] | Note[] | null> {
    const path = tab.path as string;
    try {
      const res = await core.readTracked(path);
      if (!res.ok) return null;
      const held = Array.isArray(stored) ? stored : undefined;
      const content = res.value;
      const baseText = core.baseText(kind, path);
      // An empty file is read only against a stored base, which tells that
      // another program removed its records; otherwise the stored list stays.
      if (content === '' && baseText === undefined) return null;
      if (held && baseText !== undefined) {
        // The file as it was when the list last agreed with it: the stored
        // list holds everything, edits made before the close included.
        if (content === baseText) return held;
        if (tab.isModified) return await reconcileRestored(kind, path, held, content);
      }
      const read = await readShowingFirst(core, kind, path, content, held, shown);
      try {
        core.setBase(kind, path, read.list);
        if (read.first) {
          const whole = wholeAfterFirst(core, path, read.first, read.list as Task[]);
          core.quietly(() => set(withList(get(), kind, path, whole)));
          return null;
        }
      } finally {
        read.end();
      }
      // A workspace file without bases: matched by identifier and text, a
      // line the file adds is kept and one both hold is there once.
      if (tab.isModified && held) return joinOver(kind, held, read.list);
      return read.list;
    } catch (err) {
      console.error(`Failed to load file ${path}:`, err);
      return null;
    }
  }

  /**
   * A list edited before the close whose file another program changed
   * meanwhile: both are reconciled against the base; where both changed one
   * record, the other program's text is kept beside the file.
   */
  async function reconcileRestored(kind: TabType, path: string, held: Task[] | Note[], content: string): Promise<Task[] | Note[]> {
    const base = (core.baseOf(kind, path) ?? null) as (Task | Note)[] | null;
    const r = reconcile<Task | Note>(kind, path, base, held, true, content);
    core.setBase(kind, path, r.file, content);
    const copy = r.conflict && !r.kept?.length ? valueOr(await keepCopyBeside(path, content), null) : null;
    const notice = joinedNotice(path, (r.kept?.length ?? 0) > 0, copy);
    core.showToast(notice.text, notice.kind);
    return r.list as Task[] | Note[];
  }

  async function restoreSession(): Promise<void> {
    const before = get();
    let snapshot = await load();
    if (snapshot === null || snapshot === undefined) {
      await delay(RESTORE_RETRY_MS);
      snapshot = await load();
    }
    if (snapshot === null || snapshot === undefined) {
      // No workspace: the panels stay as they are (empty, or what the user
      // opened meanwhile), and a change made meanwhile is written. A damaged
      // one is kept aside first, and the user is told where.
      const copy = await core.sessionManager.keepDamageAside?.();
      if (copy) {
        core.showToast(messages.workspace.damaged(copy), 'error');
      }
      core.markSessionRestored();
      const s = get();
      if (s.leftTabs.length || s.rightTabs.length || Object.keys(s.tasks).length || Object.keys(s.notes).length) {
        core.scheduleSessionSave();
      }
      return;
    }
    const snap = isRecord(snapshot) ? snapshot : {};

    const mirrorDir = await mirror.getMirrorDir();
    const tasks = mapLegacyLists((isRecord(snap.tasks) ? snap.tasks : {}) as TaskLists, mirrorDir);
    const notes = mapLegacyLists((isRecord(snap.notes) ? snap.notes : {}) as NoteLists, mirrorDir);
    const leftTabs = mapLegacyTabs(Array.isArray(snap.leftTabs) ? (snap.leftTabs as PanelTab[]) : [], mirrorDir);
    let rightTabs = mapLegacyTabs(Array.isArray(snap.rightTabs) ? (snap.rightTabs as PanelTab[]) : [], mirrorDir);
    // A file open in both panels keeps its task tab.
    const probe: AppState = { ...initialState(), leftTabs, rightTabs: [] };
    rightTabs = rightTabs.filter((t) => {
      const refusal = t && typeof t.path === 'string' ? otherPanelRefusal(probe, 'notes', t.path) : null;
      if (refusal) core.showToast(messages.workspace.notesTabNotRestored(refusal, t.title), 'error');
      return !refusal;
    });

    // The bases of the open files, and the identities of their records.
    core.fileBases.load(snap.fileBases, (p) => p);
    const storedBases = isRecord(snap.fileBases) && isRecord(snap.fileBases.todo) ? snap.fileBases.todo : {};
    for (const t of leftTabs) {
      if (!t || typeof t.path !== 'string' || t.path === '') continue;
      const b = storedBases[t.path];
      const base = isRecord(b) && typeof b.text === 'string' && Array.isArray(b.ids) ? (b as { text: string; ids: string[] }) : undefined;
      restoreIdentities(t.path, tasks[t.path], base);
    }

    let settings = (isRecord(snap.settings) ? snap.settings : defaultSettings()) as AppSettings;
    try {
      settings = await settlePassword(settings, core);
    } catch (err) {
      console.error('Failed to settle the WebDAV password:', err);
    }

    const now = get();
    const restoredTasks = joinLists(tasks, now.tasks, before.tasks);
    const restoredNotes = joinLists(notes, now.notes, before.notes);
    // The restore's own changes are written once, when it has ended.
    core.quietly(() => set({
      ...now,
      leftTabs: joinTabs(leftTabs, now.leftTabs),
      rightTabs: joinTabs(rightTabs, now.rightTabs),
      activeLeftTab: (snap.activeLeftTab as string | null | undefined) ?? now.activeLeftTab,
      activeRightTab: (snap.activeRightTab as string | null | undefined) ?? now.activeRightTab,
      splitterPosition: (snap.splitterPosition as number | undefined) ?? 0.5,
      filters: Array.isArray(snap.filters) ? (snap.filters as string[]) : [],
      searchQuery: (snap.searchQuery as string | undefined) ?? '',
      settings,
      tasks: restoredTasks,
      notes: restoredNotes,
      calendar: calendarOf(snap.calendar),
      windowState: snap.windowState ?? null,
    }));

    if (isRecord(snap.settings) && typeof snap.settings.webdavUrl === 'string' && snap.settings.webdavUrl !== '') {
      try {
        await syncMirror();
      } catch (err) {
        console.error('WebDAV sync at start failed:', err);
      }
    }

    const readTasks = new Map<string, Task[]>();
    const readNotes = new Map<string, Note[]>();
    const seen = new Set<string>();
    for (const tab of leftTabs) {
      if (!tab || typeof tab.path !== 'string' || tab.path === '' || seen.has('todo\n' + tab.path)) continue;
      seen.add('todo\n' + tab.path);
      const list = await reread('todo', tab, tasks[tab.path], restoredTasks[tab.path]);
      if (list) readTasks.set(tab.path, list as Task[]);
    }
    for (const tab of rightTabs) {
      if (!tab || typeof tab.path !== 'string' || tab.path === '' || seen.has('notes\n' + tab.path)) continue;
      seen.add('notes\n' + tab.path);
      const list = await reread('notes', tab, notes[tab.path], restoredNotes[tab.path]);
      if (list) readNotes.set(tab.path, list as Note[]);
    }

    // A list edited while the files were read keeps its records; the file's
    // others join it.
    const s = get();
    const put = <T extends { id: string }>(lists: Record<string, T[]>, read: Map<string, T[]>, set6: Record<string, T[]>) => {
      if (read.size === 0) return lists;
      const out = { ...lists };
      for (const [path, list] of read) {
        const cur = lists[path];
        out[path] = cur === undefined || cur === set6[path] ? list : joinRead(cur, list);
      }
      return out;
    };
    core.quietly(() => set({ ...s, tasks: put(s.tasks, readTasks, restoredTasks), notes: put(s.notes, readNotes, restoredNotes) }));
    core.markSessionRestored();
    void core.saveSessionNow();
    tellUnwritten();
  }

  /**
   * In local mode every modified tab is written when the window closes; one
   * still modified at start could not be: its edits are kept and go to the
   * file with the next file syncing.
   */
  function tellUnwritten(): void {
    const s = get();
    if (s.settings.webdavUrl) return;
    const names = [...s.leftTabs, ...s.rightTabs].filter((t) => t && t.isModified && t.path).map((t) => t.title);
    if (names.length === 0) return;
    core.showToast(messages.workspace.unwritten(names.join(', ')), 'info');
  }

  return { restoreSession };
}
