// File syncing: every open file and the list held for it are brought into
// agreement; a run reports what it could not do.

import type { StoreCore } from './core';
import { readTabFileSliced, TAB_FORMATS } from './formats';
import { errorText } from './host';
import { isTempKey, listOf, live, notesEqual, tabsOf, tasksDiffer } from './lists';
import { saveOpenFile } from './saveFile';
import type { AppState, Note, SyncReport, SyncResult, Task, TabType } from './types';
import { messages } from './messages';

export function emptyReport(): SyncReport {
  return { pushed: [], pulled: [], conflicts: [], errors: [] };
}

export function emptySyncResult(): SyncResult {
  return { pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] };
}

/** How the local pass treats one kind of file. */
interface LocalKind<T extends Task | Note> {
  kind: TabType;
  /** The start of a report line for a list that could not be written. */
  saveError: string;
  /** The start of a report line for a failure while writing, or while reading. */
  saveFailure: string;
  loadFailure: string;
  /** The file's list; a large task file is read in slices, so the page keeps answering. */
  parse(content: string, key: string, current: readonly T[]): T[] | Promise<T[]>;
  /** The list the held one is replaced by, from the file's list. */
  held(fileList: T[]): T[];
  differ(list: readonly T[], current: readonly T[]): boolean;
  fileText(list: T[]): string;
}

const TASK_FILES: LocalKind<Task> = {
  kind: 'todo',
  saveError: messages.sync.saveError,
  saveFailure: messages.sync.syncError,
  loadFailure: messages.sync.syncError,
  // The file's lines keep the identifiers of the held tasks they are.
  parse: (content, key, current) => readTabFileSliced('todo', content, key, current) as Promise<Task[]>,
  held: live,
  differ: (list, current) => tasksDiffer(list, live(current)),
  fileText: TAB_FORMATS.todo.write,
};

const NOTES_FILES: LocalKind<Note> = {
  kind: 'notes',
  saveError: messages.sync.notesSaveError,
  saveFailure: messages.sync.notesSaveError,
  loadFailure: messages.sync.notesLoadError,
  parse: TAB_FORMATS.notes.read,
  held: (fileList) => fileList,
  differ: (list, current) => !notesEqual(list, current),
  fileText: TAB_FORMATS.notes.write,
};

interface Recovery {
  /** Tries again to read a file that could not be read; see the tab actions. */
  recoverUnreadable(kind: TabType, path: string): Promise<boolean>;
}

export function createSyncActions(core: StoreCore, recovery: Recovery) {
  const { get } = core;

  const heldList = (kind: TabType, key: string): readonly (Task | Note)[] =>
    listOf(get(), kind, key) ?? [];

  function liveTab(kind: TabType, tabId: string) {
    const s = get();
    return tabsOf(s, kind).find((t) => t.id === tabId);
  }

  /**
   * One pass over an open file in local mode (notes files in sync mode too):
   * a modified tab's list is written to the file; otherwise the file is read
   * and a list that differs replaces the held one. Tombstones leave the file
   * in local mode.
   */
  async function localFile<T extends Task | Note>(
    k: LocalKind<T>,
    key: string,
    tabId: string | undefined,
    report: SyncReport,
  ): Promise<void> {
    const modified = () => tabId !== undefined && liveTab(k.kind, tabId)?.isModified === true;
    let failure = k.saveFailure;
    try {
      if (!(await recovery.recoverUnreadable(k.kind, key))) {
        if (modified()) report.errors.push(`${k.saveError} ${key}: ${core.readBlocked(key)}`);
        return;
      }
      if (modified()) {
        const out = await saveOpenFile(core, k.kind, key);
        if (out.kind === 'written' || out.kind === 'same') {
          // Not remembered: the next pass reads the written file back, so the
          // held list takes what the file now says (a repeated task id gets
          // the line's own; a note's new header time, stored ids) and
          // tombstones leave the file.
          if (out.kind === 'written') core.noteWriteSuccess(key);
          core.clearMarkIf(k.kind, key, tabId!, out.held);
        } else if (out.kind === 'unreadable') {
          // The file exists but cannot be read: writing would destroy it.
          report.errors.push(`${k.saveError} ${key}: ${out.error}`);
        } else {
          report.errors.push(`${k.saveError} ${key}`);
          core.noteWriteFailure(key, out.error);
        }
        return;
      }
      failure = k.loadFailure;
      const current = heldList(k.kind, key) as T[];
      const res = await core.readTracked(key);
      if (!res.ok) return;
      const content = res.value;
      // An empty file is the file's content once the list has a base with
      // it: another program removed its records. Without one it may be a
      // file not yet written, and the held list stays.
      if (content === '' && core.baseOf(k.kind, key) === undefined) return;
      // The same text and the same list as the last pass agreed on need no
      // parsing and no comparison.
      if (core.stillAgreed(k.kind, key, content, current)) return;
      // The held list may change while a large file is read: the list read
      // then replaces it only if it is still the one read against.
      const fileList = await k.parse(content, key, current);
      const list = k.held(fileList);
      // A file that holds tombstones is never skipped: local mode drops them
      // from it, whenever the run sees it.
      const tombstones = fileList.some((r) => r.del);
      if (k.differ(list, current)) {
        if (core.replaceListIf(k.kind, key, current, list as Task[] | Note[])) {
          core.setBase(k.kind, key, list);
          if (!tombstones) core.noteAgreed(k.kind, key, content, list);
        }
      } else {
        core.setBase(k.kind, key, current);
        if (!tombstones) core.noteAgreed(k.kind, key, content, current);
      }
      if (tombstones) {
        core.dropAgreed(k.kind, key);
        if (!core.isSyncMode()) {
          const text = k.fileText(live(fileList));
          if ((await core.writeFileSafe(key, text)).ok) core.noteWritten(key, text);
        }
      }
    } catch (err) {
      report.errors.push(`${failure} ${key}: ${errorText(err)}`);
    }
  }

  /**
   * One pass over the open files of the given state; appends to the report.
   * A list still being read is synchronised once it is read whole.
   */
  async function syncLocalFiles(state: AppState, report: SyncReport): Promise<void> {
    for (const key of Object.keys(state.tasks)) {
      if (isTempKey(key)) continue;
      const tab = state.leftTabs.find((t) => t.path === key);
      if (!tab) continue;
      await core.whenRead('todo', key);
      if (core.isSyncMode()) {
        // A file that exists but cannot be read is never merged over.
        if (!(await recovery.recoverUnreadable('todo', key))) {
          report.errors.push(`${messages.sync.syncError} ${key}: ${core.readBlocked(key)}`);
        } else if (core.syncMode) {
          await core.syncMode.mergeTaskList(core, key, tab, report);
        }
        continue;
      }
      await localFile(TASK_FILES, key, tab.id, report);
    }
    for (const key of Object.keys(state.notes)) {
      if (isTempKey(key)) continue;
      if (!state.leftTabs.some((t) => t.path === key) && !state.rightTabs.some((t) => t.path === key)) continue;
      await core.whenRead('notes', key);
      const tab = state.rightTabs.find((t) => t.path === key);
      if (tab && core.isSyncMode() && core.syncMode?.mergeNotesList) {
        // In sync mode a notes file is merged with the held list like a task
        // file, so notes written on another device and notes added here
        // during a run are joined.
        if (await recovery.recoverUnreadable('notes', key)) {
          await core.syncMode.mergeNotesList(core, key, tab, report);
        } else if (tab.isModified) {
          report.errors.push(`${messages.sync.notesSaveError} ${key}: ${core.readBlocked(key)}`);
        }
        continue;
      }
      await localFile(NOTES_FILES, key, tab?.id, report);
    }
  }

  async function syncMirror(): Promise<SyncResult> {
    if (!core.isSyncMode()) return emptySyncResult();
    if (!core.syncMode) {
      return { ...emptySyncResult(), errors: [messages.sync.serverUnavailable] };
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
    const add = (result: SyncResult) => {
      report.pushed.push(...result.pushed);
      report.pulled.push(...result.pulled);
      report.conflicts.push(...result.conflicts);
      report.errors.push(...result.errors);
    };
    const result = await syncMirror();
    add(result);
    // Files both sides changed: the server's text is merged into them, and
    // the merge goes to the server in the same run.
    if (result.merge && result.merge.length > 0 && core.syncMode?.mergeServerTexts) {
      if (await core.syncMode.mergeServerTexts(core, result.merge, report)) {
        const again = await syncMirror();
        add({ ...again, pushed: again.pushed.filter((n) => !report.pushed.includes(n)) });
      }
    }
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
