// Writes of the workspace file: scheduled about a second after a change, or
// made at once; never before the restore has ended.

import { passwordForFile } from './legacyPassword';
import type { StoredBases } from './openFiles/bases';
import type { SessionManager, SessionSnapshot } from './session';
import type { Toasts } from './toasts';
import type { AppState, TabType } from './types';
import type { Writes } from './state';

export const SESSION_SAVE_DELAY_MS = 1000;

/**
 * The snapshot the workspace file is written from; the password is written
 * blank, except one from an older workspace file that the credential store
 * has not taken yet. The bases of the open files, when given, come last.
 */
export function buildSnapshot(s: AppState, fileBases?: StoredBases): SessionSnapshot {
  const snapshot: SessionSnapshot = {
    leftTabs: s.leftTabs,
    rightTabs: s.rightTabs,
    activeLeftTab: s.activeLeftTab,
    activeRightTab: s.activeRightTab,
    splitterPosition: s.splitterPosition,
    filters: s.filters,
    searchQuery: s.searchQuery,
    tasks: s.tasks,
    notes: s.notes,
    settings: { ...s.settings, webdavPass: passwordForFile(s.settings) },
    calendar: s.calendar,
    windowState: s.windowState,
  };
  if (fileBases) snapshot.fileBases = fileBases;
  return snapshot;
}

/** Whether a tab of the state shows the file as the given kind. */
export function showsFile(s: AppState, kind: TabType, path: string): boolean {
  return (kind === 'todo' ? s.leftTabs : s.rightTabs).some((t) => t.path === path);
}

export function createWorkspaceWrites(
  get: () => AppState,
  sessionManager: SessionManager,
  { showToast }: Pick<Toasts, 'showToast'>,
  fileBases?: (s: AppState) => StoredBases,
) {
  let restored = false;
  let toldRefusal: string | null = null;
  // The newest scheduled write: an older one that comes due is skipped, since
  // the newer one writes a newer state.
  let newest = 0;
  // At most one write at a time; calls meanwhile share one further write.
  let writing: Promise<boolean> | null = null;
  let queued: Promise<boolean> | null = null;

  async function writeOnce(): Promise<boolean> {
    // Tested when the write runs: one scheduled during the restore that comes
    // due after it has ended is made.
    if (!restored) return false;
    const s = get();
    const saved = await sessionManager.saveSession(buildSnapshot(s, fileBases?.(s)));
    // A workspace file that is kept because it cannot be read: say so once,
    // since nothing of this run's workspace reaches the disk.
    const refusal = sessionManager.refusal;
    if (!saved && refusal && refusal !== toldRefusal) {
      toldRefusal = refusal;
      showToast(
        `Не удалось прочитать файл рабочей области ${refusal}. Он не будет перезаписан, и вкладки этого сеанса не сохранятся.`,
        'error',
      );
    }
    return saved;
  }

  function saveSessionNow(): Promise<boolean> {
    if (!writing) {
      const run: Promise<boolean> = writeOnce().finally(() => {
        if (writing === run) writing = null;
      });
      writing = run;
      return run;
    }
    const next = () => {
      queued = null;
      return saveSessionNow();
    };
    queued ??= writing.then(next, next);
    return queued;
  }

  function scheduleSessionSave(): void {
    const ticket = ++newest;
    setTimeout(() => {
      if (ticket === newest) void saveSessionNow();
    }, SESSION_SAVE_DELAY_MS);
  }

  return {
    isSessionRestored: () => restored,
    markSessionRestored(): void {
      restored = true;
    },
    scheduleSessionSave,
    saveSessionNow,
    /** The write hook of the state holder. */
    afterSet(writes: Writes): void {
      if (writes === 'later') scheduleSessionSave();
      else if (writes === 'now') void saveSessionNow();
    },
  };
}
