// The store's state holder and the services every group of actions shares:
// subscriptions, workspace writes, guarded file commands, toasts and the
// memory of files that could not be read.

import { invoke, errorText, type FileReadResult, type FileWriteResult } from './host';
import { defaultSettings, defaultSplitterPosition, type SessionManager, type SessionSnapshot } from './session';
import { withList } from './lists';
import type { AppState, Note, PanelTab, SyncReport, SyncResult, TabType, Task, Toast, ToastKind } from './types';

export function initialState(): AppState {
  return {
    leftTabs: [],
    rightTabs: [],
    activeLeftTab: null,
    activeRightTab: null,
    tasks: {},
    notes: {},
    splitterPosition: defaultSplitterPosition,
    filters: [],
    searchQuery: '',
    statusFilter: 'active',
    sortConfig: { field: 'file', direction: 'asc' },
    settingsOpen: false,
    settings: defaultSettings(),
    calendar: { open: false, selectedDate: null, view: 'month' },
    toasts: [],
    windowState: null,
    sortMode: null,
  };
}

export const SESSION_SAVE_DELAY_MS = 1000;
export const TOAST_TIME_MS = 4000;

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
  /** Synchronises the mirror folder with the server. */
  syncMirror(core: StoreCore): Promise<SyncResult>;
  /** Why sync mode cannot run at all (one report entry, nothing written), or null. */
  refusal?(core: StoreCore): Promise<string | null>;
}

export interface StoreOptions {
  sessionManager: SessionManager;
  syncMode?: SyncModeSteps;
}

export interface StoreCore {
  get(): AppState;
  set(next: AppState): void;
  subscribe(listener: (state: AppState) => void): () => void;

  readonly sessionManager: SessionManager;
  readonly syncMode: SyncModeSteps | undefined;
  isSyncMode(): boolean;
  isSessionRestored(): boolean;
  markSessionRestored(): void;
  scheduleSessionSave(): void;
  saveSessionNow(): Promise<boolean>;
  buildSnapshot(state?: AppState): SessionSnapshot;

  readFileSafe(path: string): Promise<FileReadResult>;
  writeFileSafe(path: string, content: string): Promise<FileWriteResult>;
  fileExistsSafe(path: string): Promise<boolean>;
  /**
   * Reads an open file and remembers whether it exists but cannot be read;
   * the user is told when that is new, or always with `announce` (opening).
   */
  readTracked(path: string, announce?: boolean): Promise<FileReadResult>;
  /** The last read error of a file that exists but could not be read, if any. */
  readBlocked(path: string): string | undefined;
  clearReadBlock(path: string): void;
  /** Tells the user once about a file that could not be written. */
  noteWriteFailure(path: string, error: string | null | undefined): void;
  noteWriteSuccess(path: string): void;

  /**
   * Clears a tab's mark, but only while the list under the key is still the
   * one that was written or compared: an edit made meanwhile keeps it.
   */
  clearMarkIf(kind: TabType, key: string, tabId: string, expected: readonly unknown[]): void;
  /** Replaces a held list, but only while it is still the one compared. */
  replaceListIf(kind: TabType, key: string, expected: readonly unknown[], next: Task[] | Note[]): boolean;

  showToast(message: string, kind?: ToastKind, timeMs?: number): void;
  dismissToast(id: number): void;
}

export function createStoreCore(options: StoreOptions): StoreCore {
  let state = initialState();
  let restored = false;
  const listeners = new Set<(s: AppState) => void>();
  const unreadable = new Map<string, string>();
  const unwritable = new Map<string, string>();
  let toldRefusal: string | null = null;

  const core: StoreCore = {
    get: () => state,
    set(next) {
      state = next;
      for (const l of [...listeners]) {
        try {
          l(state);
        } catch (err) {
          console.error('Store subscriber failed:', err);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      listener(state);
      return () => void listeners.delete(listener);
    },

    sessionManager: options.sessionManager,
    syncMode: options.syncMode,
    isSyncMode: () => typeof state.settings.webdavUrl === 'string' && state.settings.webdavUrl !== '',
    isSessionRestored: () => restored,
    markSessionRestored() {
      restored = true;
    },

    scheduleSessionSave() {
      setTimeout(() => void core.saveSessionNow(), SESSION_SAVE_DELAY_MS);
    },
    async saveSessionNow() {
      if (!restored) return false;
      const saved = await core.sessionManager.saveSession(core.buildSnapshot());
      // A workspace file that is kept because it cannot be read: say so once,
      // since nothing of this run's workspace reaches the disk.
      const refusal = core.sessionManager.refusal;
      if (!saved && refusal && refusal !== toldRefusal) {
        toldRefusal = refusal;
        core.showToast(
          `Не удалось прочитать файл рабочей области ${refusal}. Он не будет перезаписан, и вкладки этого сеанса не сохранятся.`,
          'error',
        );
      }
      return saved;
    },
    buildSnapshot(s = state) {
      return {
        leftTabs: s.leftTabs,
        rightTabs: s.rightTabs,
        activeLeftTab: s.activeLeftTab,
        activeRightTab: s.activeRightTab,
        splitterPosition: s.splitterPosition,
        filters: s.filters,
        searchQuery: s.searchQuery,
        tasks: s.tasks,
        notes: s.notes,
        settings: { ...s.settings, webdavPass: '' },
        calendar: s.calendar,
        windowState: s.windowState,
      };
    },

    async readFileSafe(path) {
      try {
        return await invoke<FileReadResult>('read_file', { filePath: path });
      } catch (err) {
        return { success: false, content: null, error: errorText(err) };
      }
    },
    async writeFileSafe(path, content) {
      try {
        return await invoke<FileWriteResult>('write_file', { filePath: path, content });
      } catch (err) {
        return { success: false, error: errorText(err) };
      }
    },
    async fileExistsSafe(path) {
      try {
        return (await invoke<boolean>('file_exists', { filePath: path })) === true;
      } catch {
        return false;
      }
    },

    async readTracked(path, announce = false) {
      const res = await core.readFileSafe(path);
      if (res.success) {
        unreadable.delete(path);
      } else if (await core.fileExistsSafe(path)) {
        const error = res.error ?? 'read failed';
        if (announce || unreadable.get(path) !== error) {
          core.showToast(`Не удалось прочитать файл ${path}: ${error}. Изменения не будут записаны в него, пока он не прочитается.`, 'error');
        }
        unreadable.set(path, error);
      } else {
        // A missing file is a new file: writing it destroys nothing.
        unreadable.delete(path);
      }
      return res;
    },
    readBlocked: (path) => unreadable.get(path),
    clearReadBlock(path) {
      unreadable.delete(path);
    },
    noteWriteFailure(path, error) {
      const text = error ?? 'write failed';
      if (unwritable.get(path) !== text) core.showToast(`Не удалось сохранить файл ${path}: ${text}`, 'error');
      unwritable.set(path, text);
    },
    noteWriteSuccess(path) {
      unwritable.delete(path);
    },

    clearMarkIf(kind, key, tabId, expected) {
      const held = (kind === 'todo' ? state.tasks[key] : state.notes[key]) ?? [];
      if (held !== expected && !(expected.length === 0 && held.length === 0)) return;
      // Every tab of the panel that shows this file now agrees with it.
      const tabs = kind === 'todo' ? state.leftTabs : state.rightTabs;
      const shows = (t: PanelTab) => t.isModified && (t.id === tabId || (t.path !== null && t.path === key));
      if (!tabs.some(shows)) return;
      const cleared = tabs.map((t) => (shows(t) ? { ...t, isModified: false } : t));
      core.set(kind === 'todo' ? { ...state, leftTabs: cleared } : { ...state, rightTabs: cleared });
    },
    replaceListIf(kind, key, expected, next) {
      const held = kind === 'todo' ? state.tasks[key] : state.notes[key];
      if (held !== undefined && held !== expected) return false;
      core.set(withList(state, kind, key, next));
      return true;
    },

    showToast(message, kind = 'info', timeMs = TOAST_TIME_MS) {
      const toast: Toast = { id: Date.now() + Math.random(), message, kind };
      core.set({ ...state, toasts: [...state.toasts, toast] });
      setTimeout(() => core.dismissToast(toast.id), timeMs);
    },
    dismissToast(id) {
      if (!state.toasts.some((t) => t.id === id)) return;
      core.set({ ...state, toasts: state.toasts.filter((t) => t.id !== id) });
    },
  };
  return core;
}
