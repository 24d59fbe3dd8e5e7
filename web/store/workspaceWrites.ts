// Persistence of the workspace file: it follows the state holder and writes
// when what the file holds changes, settings and calendar at once, tabs,
// lists and the view a second later; never before the restore has ended.
// An action whose write the change does not tell says so itself: a change
// that the file takes along with the next write (a list read from its file,
// the restore) is made `quietly`, and a write wanted although nothing the
// file holds changed is asked for by name.

import { passwordForFile } from './legacyPassword';
import { tabsOf } from './lists';
import type { StoredBases } from './openFiles/bases';
import type { SessionManager, SessionSnapshot } from './session';
import type { StateHolder } from './state';
import type { Toasts } from './toasts';
import type { AppState, TabType } from './types';
import { messages } from './messages';

export const SESSION_SAVE_DELAY_MS = 1000;

/** What a change writes by itself: the workspace file at once, a second later, or nothing. */
type Write = 'now' | 'later' | null;

/**
 * The write each field's change makes. A change of several fields writes
 * once, at once if any of them says so. The active tabs are in the file, but
 * choosing a tab writes nothing: the next write takes it along.
 */
const WRITE_OF_FIELD: { readonly [K in keyof AppState]: Write } = {
  settings: 'now',
  calendar: 'now',
  leftTabs: 'later',
  rightTabs: 'later',
  tasks: 'later',
  notes: 'later',
  splitterPosition: 'later',
  filters: 'later',
  searchQuery: 'later',
  windowState: 'later',
  activeLeftTab: null,
  activeRightTab: null,
  statusFilter: null,
  sortConfig: null,
  settingsOpen: null,
  toasts: null,
  sortMode: null,
};

const FIELDS = Object.keys(WRITE_OF_FIELD) as (keyof AppState)[];

/** The write a change of the state makes by itself (fields compared by identity). */
function writeOf(previous: AppState, next: AppState): Write {
  let write: Write = null;
  for (const field of FIELDS) {
    const rule = WRITE_OF_FIELD[field];
    if (rule === null || rule === write || Object.is(previous[field], next[field])) continue;
    if (rule === 'now') return 'now';
    write = rule;
  }
  return write;
}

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
  return tabsOf(s, kind).some((t) => t.path === path);
}

export interface Persistence {
  isSessionRestored(): boolean;
  markSessionRestored(): void;
  /** A write about a second from now; a newer call before it comes due takes its place. */
  scheduleSessionSave(): void;
  /** A write at once; one at a time, calls meanwhile share one further write. */
  saveSessionNow(): Promise<boolean>;
  /**
   * Runs `change` (sets of the state); what it changes writes nothing by
   * itself, the next write takes it along.
   */
  quietly(change: () => void): void;
}

/**
 * Follows the holder's changes and writes the workspace file as
 * `WRITE_OF_FIELD` says. `savable` gives the state a write is made from.
 */
export function createPersistence(
  holder: Pick<StateHolder, 'subscribe'>,
  savable: () => AppState,
  sessionManager: SessionManager,
  { showToast }: Pick<Toasts, 'showToast'>,
  fileBases?: (s: AppState) => StoredBases,
): Persistence {
  let restored = false;
  let toldRefusal: string | null = null;
  // The newest scheduled write: an older one that comes due is skipped, since
  // the newer one writes a newer state.
  let newest = 0;
  // At most one write at a time; calls meanwhile share one further write.
  let writing: Promise<boolean> | null = null;
  let queued: Promise<boolean> | null = null;
  let quiet = 0;

  async function writeOnce(): Promise<boolean> {
    // Tested when the write runs: one scheduled during the restore that comes
    // due after it has ended is made.
    if (!restored) return false;
    const s = savable();
    const saved = await sessionManager.saveSession(buildSnapshot(s, fileBases?.(s)));
    // A workspace file that is kept because it cannot be read: say so once,
    // since nothing of this run's workspace reaches the disk.
    const refusal = sessionManager.refusal;
    if (!saved && refusal && refusal !== toldRefusal) {
      toldRefusal = refusal;
      showToast(
        messages.workspace.notRead(refusal),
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

  holder.subscribe((next, previous) => {
    if (previous === undefined || quiet > 0) return;
    const write = writeOf(previous, next);
    if (write === 'later') scheduleSessionSave();
    else if (write === 'now') void saveSessionNow();
  });

  return {
    isSessionRestored: () => restored,
    markSessionRestored(): void {
      restored = true;
    },
    scheduleSessionSave,
    saveSessionNow,
    quietly(change) {
      quiet++;
      try {
        change();
      } finally {
        quiet--;
      }
    },
  };
}
