// The state holder and the services every group of actions shares, put
// together: the workspace file's persistence (following the holder), guarded
// file commands, the owner of open files and their bases, the memory of files
// that could not be read or written, and toasts.

import { createFileMemory } from './fileMemory';
import { createOpenFiles, type OpenFiles } from './openFiles';
import { fileExistsSafe, readFileSafe, writeFileSafe, type FileResult } from './files';
import { listOf, tabsOf, withList, withTabs } from './lists';
import type { SessionManager, SessionSnapshot } from './session';
import { createStateHolder, type Listener, type StateHolder } from './state';
import { createReadings, type Readings } from './reading';
import { createToasts } from './toasts';
import type { AppState, Note, PanelTab, SyncReport, SyncResult, TabType, Task, ToastKind } from './types';
import { buildSnapshot, createPersistence, showsFile, type Persistence } from './workspaceWrites';

export { initialState } from './state';

/**
 * The sync-mode steps of file syncing, supplied by the WebDAV side of the
 * page. Without them a run in sync mode leaves task files alone and reports
 * that the server synchronisation is unavailable. Like every action they
 * replace lists and records and never change one in place: the workspace
 * text and the task lines are cached by object.
 */
export interface SyncModeSteps {
  /** Merges one open task file with its disk copy. */
  mergeTaskList(core: StoreCore, key: string, tab: PanelTab, report: SyncReport): Promise<void>;
  /** Merges one notes file open in a notes tab with its disk copy. */
  mergeNotesList?(core: StoreCore, key: string, tab: PanelTab, report: SyncReport): Promise<void>;
  /** Synchronises the mirror folder with the server. */
  syncMirror(core: StoreCore): Promise<SyncResult>;
  /**
   * Merges the server texts the engine left for the named files (both sides
   * changed them) into the files; whether any now holds a merge to upload.
   */
  mergeServerTexts?(core: StoreCore, names: readonly string[], report: SyncReport): Promise<boolean>;
  /** Why sync mode cannot run at all (one report entry, nothing written), or null. */
  refusal?(core: StoreCore): Promise<string | null>;
}

export interface StoreOptions {
  sessionManager: SessionManager;
  syncMode?: SyncModeSteps;
}

export interface StoreCore extends StateHolder, Persistence, Readings, Omit<OpenFiles, 'noteRead'> {
  subscribe(listener: Listener): () => void;

  readonly sessionManager: SessionManager;
  readonly syncMode: SyncModeSteps | undefined;
  isSyncMode(): boolean;
  buildSnapshot(state?: AppState): SessionSnapshot;

  readFileSafe(path: string): Promise<FileResult<string>>;
  writeFileSafe(path: string, content: string): Promise<FileResult>;
  fileExistsSafe(path: string): Promise<FileResult<boolean>>;
  /**
   * Reads an open file and remembers whether it exists but cannot be read;
   * the user is told when that is new, or always with `announce` (opening).
   */
  readTracked(path: string, announce?: boolean): Promise<FileResult<string>>;
  /** The last read error of a file that exists but could not be read, if any. */
  readBlocked(path: string): string | undefined;
  clearReadBlock(path: string): void;
  /** Tells the user once about a file that could not be written. */
  noteWriteFailure(path: string, error: string): void;
  noteWriteSuccess(path: string): void;
  /**
   * Clears a tab's mark, but only while the list under the key is still the
   * one that was written or compared: an edit made meanwhile keeps it. Like
   * `replaceListIf`, it writes no workspace file by itself.
   */
  clearMarkIf(kind: TabType, key: string, tabId: string, expected: readonly unknown[]): void;
  /** Replaces a held list, but only while it is still the one compared. */
  replaceListIf(kind: TabType, key: string, expected: readonly unknown[], next: Task[] | Note[]): boolean;

  showToast(message: string, kind?: ToastKind, timeMs?: number): void;
  dismissToast(id: number): void;
}

export function createStoreCore(options: StoreOptions): StoreCore {
  const holder = createStateHolder();
  const { get, set } = holder;
  const toasts = createToasts(holder);
  const readings = createReadings();
  const openFiles = createOpenFiles();
  const memory = createFileMemory(toasts, openFiles);
  const bases = (s: AppState) => openFiles.fileBases.stored((kind, path) => showsFile(s, kind, path));
  // A list still being read is written as it was before its read, with the
  // base it had then.
  const persistence = createPersistence(holder, () => readings.savable(get()), options.sessionManager, toasts, bases);

  return {
    ...holder,
    sessionManager: options.sessionManager,
    syncMode: options.syncMode,
    isSyncMode: () => typeof get().settings.webdavUrl === 'string' && get().settings.webdavUrl !== '',
    ...persistence,
    buildSnapshot: (s = get()) => buildSnapshot(readings.savable(s), bases(s)),
    ...readings,

    readFileSafe,
    writeFileSafe,
    fileExistsSafe,
    ...memory,
    noteWritten: openFiles.noteWritten,
    lastText: openFiles.lastText,
    changedOnDisk: openFiles.changedOnDisk,
    forgetFile: openFiles.forgetFile,
    baseOf: openFiles.baseOf,
    baseText: openFiles.baseText,
    setBase: openFiles.setBase,
    noteAgreed: openFiles.noteAgreed,
    stillAgreed: openFiles.stillAgreed,
    dropAgreed: openFiles.dropAgreed,
    fileBases: openFiles.fileBases,

    clearMarkIf(kind, key, tabId, expected) {
      const s = get();
      const held = listOf(s, kind, key) ?? [];
      if (held !== expected && !(expected.length === 0 && held.length === 0)) return;
      // Every tab of the panel that shows this file now agrees with it.
      const tabs = tabsOf(s, kind);
      const shows = (t: PanelTab) => t.isModified && (t.id === tabId || (t.path !== null && t.path === key));
      if (!tabs.some(shows)) return;
      const cleared = tabs.map((t) => (shows(t) ? { ...t, isModified: false } : t));
      persistence.quietly(() => set(withTabs(s, kind, cleared)));
    },
    replaceListIf(kind, key, expected, next) {
      const s = get();
      const held = listOf(s, kind, key);
      if (held !== undefined && held !== expected) return false;
      persistence.quietly(() => set(withList(s, kind, key, next)));
      return true;
    },

    ...toasts,
  };
}
