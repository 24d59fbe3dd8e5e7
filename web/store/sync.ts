// File syncing: every open file and the list held for it are brought into
// agreement; a run reports what it could not do.

import { parseTodoFile, serializeNotes, serializeTodoFile } from '../model';
import type { StoreCore } from './core';
import { isTempKey, live, notesEqual, parseNotesKeepingIds, tasksDiffer } from './lists';
import type { AppState, Note, SyncReport, SyncResult, Task, TabType } from './types';

export function emptyReport(): SyncReport {
  return { pushed: [], pulled: [], conflicts: [], errors: [] };
}

export function emptySyncResult(): SyncResult {
  return { pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] };
}

interface Recovery {
  /** Tries again to read a file that could not be read; see the tab actions. */
  recoverUnreadable(kind: TabType, path: string): Promise<boolean>;
}

export function createSyncActions(core: StoreCore, recovery: Recovery) {
  const { get } = core;

  // What a pass last found a file to hold, with the list that matched it: the
  // same text and the same list need no parsing and no comparison.
  const lastSeen = new Map<string, { content: string; list: readonly unknown[] }>();
  const remember = (kind: TabType, key: string, content: string, list: readonly unknown[]) =>
    lastSeen.set(kind + '\n' + key, { content, list });
  const seenBefore = (kind: TabType, key: string, content: string, list: readonly unknown[]) => {
    const seen = lastSeen.get(kind + '\n' + key);
    return seen !== undefined && seen.content === content && seen.list === list;
  };

  const heldList = (kind: TabType, key: string): readonly (Task | Note)[] =>
    (kind === 'todo' ? get().tasks[key] : get().notes[key]) ?? [];

  function liveTab(kind: TabType, tabId: string) {
    const s = get();
    return (kind === 'todo' ? s.leftTabs : s.rightTabs).find((t) => t.id === tabId);
  }

  async function taskFileLocal(key: string, tabId: string, report: SyncReport): Promise<void> {
    if (!(await recovery.recoverUnreadable('todo', key))) {
      if (liveTab('todo', tabId)?.isModified) {
        report.errors.push(`Ошибка сохранения ${key}: ${core.readBlocked(key)}`);
      }
      return;
    }
    const held = heldList('todo', key) as Task[];
    if (liveTab('todo', tabId)?.isModified) {
      const text = serializeTodoFile(live(held));
      const res = await core.writeFileSafe(key, text);
      if (res.success) {
        // Not remembered: the next pass reads the file back and compares, so
        // the held list takes the file's reading where writing changed it
        // (a repeated id gets the line's own).
        core.noteWriteSuccess(key);
        core.clearMarkIf('todo', key, tabId, held);
      } else {
        report.errors.push('Ошибка сохранения ' + key);
        core.noteWriteFailure(key, res.error);
      }
      return;
    }
    const current = heldList('todo', key);
    const res = await core.readTracked(key);
    if (!res.success || !res.content) return;
    const content = res.content;
    if (seenBefore('todo', key, content, current)) return;
    const fileList = parseTodoFile(content, key);
    const reduced = live(fileList);
    if (tasksDiffer(reduced, live(current as Task[]))) {
      if (core.replaceListIf('todo', key, current, reduced)) remember('todo', key, content, reduced);
    } else {
      remember('todo', key, content, current);
    }
    if (reduced.length !== fileList.length) {
      const text = serializeTodoFile(reduced);
      await core.writeFileSafe(key, text);
      lastSeen.delete('todo\n' + key);
    }
  }

  async function notesFile(key: string, tabId: string | undefined, report: SyncReport): Promise<void> {
    const tab = tabId === undefined ? undefined : liveTab('notes', tabId);
    if (!(await recovery.recoverUnreadable('notes', key))) {
      if (tab?.isModified) report.errors.push(`Ошибка сохранения заметок ${key}: ${core.readBlocked(key)}`);
      return;
    }
    const held = heldList('notes', key) as Note[];
    if (tab?.isModified) {
      try {
        const text = serializeNotes(held);
        const read = await core.readTracked(key);
        if (!read.success && core.readBlocked(key) !== undefined) {
          // The file exists but cannot be read: writing would destroy it.
          report.errors.push(`Ошибка сохранения заметок ${key}: ${core.readBlocked(key)}`);
          return;
        }
        const onDisk = read.success ? read.content ?? '' : '';
        if (text.trim() === onDisk.trim()) {
          core.clearMarkIf('notes', key, tab.id, held);
          return;
        }
        const res = await core.writeFileSafe(key, text);
        if (res.success) {
          // Not remembered: the next pass reads the written file back, so the
          // held list takes what the file now says (the header time given to a
          // note that had none, stored ids) and tombstones leave the file.
          core.noteWriteSuccess(key);
          core.clearMarkIf('notes', key, tab.id, held);
        } else {
          report.errors.push('Ошибка сохранения заметок ' + key);
          core.noteWriteFailure(key, res.error);
        }
      } catch (err) {
        report.errors.push(`Ошибка сохранения заметок ${key}: ${err instanceof Error ? err.message : String(err)}`);
      }
      return;
    }
    try {
      const current = heldList('notes', key) as Note[];
      const res = await core.readTracked(key);
      if (!res.success || !res.content) return;
      const content = res.content;
      if (seenBefore('notes', key, content, current)) return;
      const fileList = parseNotesKeepingIds(content, current);
      // A file that holds tombstones is never skipped: local mode drops them
      // from it, whenever the run sees it.
      const tombstones = fileList.some((n) => n.del);
      if (!notesEqual(fileList, current)) {
        if (core.replaceListIf('notes', key, current, fileList) && !tombstones) remember('notes', key, content, fileList);
      } else if (!tombstones) {
        remember('notes', key, content, current);
      }
      if (tombstones) lastSeen.delete('notes\n' + key);
      if (!core.isSyncMode() && tombstones) {
        await core.writeFileSafe(key, serializeNotes(live(fileList)));
      }
    } catch (err) {
      report.errors.push(`Ошибка загрузки заметок ${key}: ${err instanceof Error ? err.message : String(err)}`);
    }
  }

  /** One pass over the open files of the given state; appends to the report. */
  async function syncLocalFiles(state: AppState, report: SyncReport): Promise<void> {
    for (const key of Object.keys(state.tasks)) {
      if (isTempKey(key)) continue;
      const tab = state.leftTabs.find((t) => t.path === key);
      if (!tab) continue;
      if (core.isSyncMode()) {
        // A file that exists but cannot be read is never merged over.
        if (!(await recovery.recoverUnreadable('todo', key))) {
          report.errors.push(`Ошибка синхронизации ${key}: ${core.readBlocked(key)}`);
        } else if (core.syncMode) {
          await core.syncMode.mergeTaskList(core, key, tab, report);
        }
        continue;
      }
      try {
        await taskFileLocal(key, tab.id, report);
      } catch (err) {
        report.errors.push(`Ошибка синхронизации ${key}: ${err instanceof Error ? err.message : String(err)}`);
      }
    }
    for (const key of Object.keys(state.notes)) {
      if (isTempKey(key)) continue;
      if (!state.leftTabs.some((t) => t.path === key) && !state.rightTabs.some((t) => t.path === key)) continue;
      await notesFile(key, state.rightTabs.find((t) => t.path === key)?.id, report);
    }
  }

  async function syncMirror(): Promise<SyncResult> {
    if (!core.isSyncMode()) return emptySyncResult();
    if (!core.syncMode) {
      return { ...emptySyncResult(), errors: ['WebDAV sync: server synchronisation is not available'] };
    }
    return core.syncMode.syncMirror(core);
  }

  async function runOnce(): Promise<SyncReport> {
    const report = emptyReport();
    const refused = core.isSyncMode() ? await core.syncMode?.refusal?.(core) : null;
    if (refused) {
      report.errors.push(refused);
      return report;
    }
    await syncLocalFiles(get(), report);
    const result = await syncMirror();
    report.pushed.push(...result.pushed);
    report.pulled.push(...result.pulled);
    report.conflicts.push(...result.conflicts);
    report.errors.push(...result.errors);
    await syncLocalFiles(get(), report);
    return report;
  }

  // One run at a time: a call during a run waits for it and then shares one
  // further run with every other call made meanwhile.
  let running: Promise<SyncReport> | null = null;
  let queued: Promise<SyncReport> | null = null;

  function syncFiles(): Promise<SyncReport> {
    if (!running) {
      const run: Promise<SyncReport> = runOnce().finally(() => {
        if (running === run) running = null;
      });
      running = run;
      return run;
    }
    queued ??= running
      .catch(() => undefined)
      .then(() => {
        queued = null;
        return syncFiles();
      });
    return queued;
  }

  return { syncFiles, syncLocalFiles, syncMirror };
}
