// The workspace file: where it lies, how it is read and how it is written
// (its text is made in workspaceText.ts).

import type { Note, Task } from '../model';
import { fileExistsSafe, readFileSafe, writeFileSafe, writeFilePartsSafe } from './files';
import { invoke } from './host';
import type { StoredBases } from './openFiles/bases';
import type { CalendarState, PanelTab } from './types';
import { sessionParts } from './workspaceText';

// The text's makers, also to be had here (the benchmarks take them from this module).
export { createSessionParts, sessionParts, sessionText, type SessionParts } from './workspaceText';

export interface AppSettings {
  showTodoPanel: boolean;
  showNotesPanel: boolean;
  autoRefreshEnabled: boolean;
  autoRefreshDelay: number;
  todoFilePath: string;
  notesFilePath: string;
  hotkeyTaskInsert: string;
  hotkeyNoteInsert: string;
  confirmDelete: boolean;
  webdavUrl: string;
  webdavUser: string;
  webdavPass: string;
  webdavAllowInvalidCerts: boolean;
  trashRetentionDays: number;
  fontSize: number;
  alwaysOnTop: boolean;
  theme: string;
}

export function defaultSettings(): AppSettings {
  return {
    showTodoPanel: true,
    showNotesPanel: true,
    autoRefreshEnabled: true,
    autoRefreshDelay: 10,
    todoFilePath: 'todo.txt',
    notesFilePath: 'notes.txt',
    hotkeyTaskInsert: 'Ctrl+Shift+Alt+C',
    hotkeyNoteInsert: 'Ctrl+Shift+Alt+V',
    confirmDelete: true,
    webdavUrl: '',
    webdavUser: '',
    webdavPass: '',
    webdavAllowInvalidCerts: false,
    trashRetentionDays: 30,
    fontSize: 13,
    alwaysOnTop: false,
    theme: 'auto',
  };
}

export const defaultSplitterPosition = 0.5;

export interface SessionSnapshot {
  leftTabs: PanelTab[];
  rightTabs: PanelTab[];
  activeLeftTab: string | null;
  activeRightTab: string | null;
  splitterPosition: number;
  filters: string[];
  searchQuery: string;
  tasks: Record<string, Task[]>;
  notes: Record<string, Note[]>;
  settings: AppSettings;
  calendar: CalendarState;
  windowState: unknown;
  /** What every open file held when its list last agreed with it (absent in older files). */
  fileBases?: StoredBases;
}

export interface SessionManager {
  sessionPath: string | null;
  tempDirPath: string | null;
  initializePaths(): Promise<void>;
  loadSession(): Promise<unknown>;
  saveSession(snapshot: SessionSnapshot): Promise<boolean>;
  /**
   * Why writes are refused: the workspace file exists but could not be read,
   * so it is kept as it is (it cannot be copied aside either). Null otherwise.
   */
  readonly refusal?: string | null;
  /**
   * Copies a workspace file that the last load could not parse aside (once);
   * the copy's path, or null when there is none or it could not be written.
   */
  keepDamageAside?(): Promise<string | null>;
}

function folderText(raw: unknown): string | null {
  // An empty answer means the folder is unknown: a path built from it would
  // land at the root of the file system.
  if (typeof raw !== 'string' || raw === '') return null;
  const text = raw.replace(/\\/g, '/').replace(/\/+$/, '');
  return text === '' ? '/' : text;
}

function joinFolder(folder: string, rest: string): string {
  return folder.endsWith('/') ? folder + rest : folder + '/' + rest;
}

/**
 * What the last load found that a write must not destroy: a file that could
 * not be parsed (kept, to be copied aside before the first write) or one that
 * could not be read at all (never overwritten while that holds).
 */
type Damage = { kind: 'unparseable'; content: string } | { kind: 'unreadable'; error: string } | null;

// Whether a file exists; a check that failed is thrown, for the caller's catch to log.
async function existing(path: string): Promise<boolean> {
  const res = await fileExistsSafe(path);
  if (!res.ok) throw res.error;
  return res.value;
}

export function createSessionManager(): SessionManager {
  let damage: Damage = null;
  let aside: Promise<string | null> | null = null;
  let initializing: Promise<void> | null = null;

  // A load or save that comes before the paths are known waits for the
  // initialisation under way, then tries once more if that found nothing.
  async function ensurePaths(): Promise<void> {
    if (manager.sessionPath) return;
    if (initializing) await initializing;
    if (!manager.sessionPath) await manager.initializePaths();
  }

  const manager: SessionManager = {
    sessionPath: null,
    tempDirPath: null,
    get refusal() {
      return damage?.kind === 'unreadable' ? `${manager.sessionPath}: ${damage.error}` : null;
    },

    initializePaths() {
      const run = (async () => {
        try {
          const appData = folderText(await invoke('get_app_data_path'));
          if (appData) manager.sessionPath = joinFolder(appData, 'QuillbrambleOrv/session.json');
          const temp = folderText(await invoke('get_temp_path'));
          if (temp) {
            manager.tempDirPath = joinFolder(temp, 'Quillbramble');
            await invoke('mkdir', { dirPath: manager.tempDirPath });
          }
        } catch (err) {
          console.error('Failed to initialize session paths:', err);
        }
      })().finally(() => {
        if (initializing === run) initializing = null;
      });
      initializing = run;
      return run;
    },

    async loadSession() {
      await ensurePaths();
      const sessionPath = manager.sessionPath;
      if (!sessionPath) return null;
      try {
        if (!(await existing(sessionPath))) {
          damage = null;
          return null;
        }
        const read = await readFileSafe(sessionPath);
        if (!read.ok) {
          damage = { kind: 'unreadable', error: read.error };
          return null;
        }
        const content = read.value;
        if (content === '') {
          damage = null;
          return null;
        }
        try {
          const parsed: unknown = JSON.parse(content);
          damage = null;
          return parsed;
        } catch (err) {
          damage = { kind: 'unparseable', content };
          throw err;
        }
      } catch (err) {
        console.error('Failed to load session:', err);
        return null;
      }
    },

    async saveSession(snapshot) {
      await ensurePaths();
      const sessionPath = manager.sessionPath;
      if (!sessionPath) return false;
      try {
        if (damage && (await setDamageAside(sessionPath)) === null) return false;
        await invoke('mkdir', { dirPath: sessionPath.slice(0, sessionPath.lastIndexOf('/')) });
        const parts = await sessionParts.sliced(snapshot);
        return (await writeFilePartsSafe(sessionPath, parts)).ok;
      } catch (err) {
        console.error('Failed to save session:', err);
        return false;
      }
    },
  };

  manager.keepDamageAside = async () => {
    if (damage?.kind !== 'unparseable' || !manager.sessionPath) return null;
    try {
      const copy = await setDamageAside(manager.sessionPath);
      return copy === '' ? null : copy;
    } catch (err) {
      console.error('Failed to keep the damaged workspace file aside:', err);
      return null;
    }
  };

  // Copies a workspace file that could not be parsed to a free name beside it
  // (session.json.bad, then .bad.1, ...), once, before anything overwrites it.
  // Answers the copy's path, "" when there was nothing to copy, or null.
  let keptAside: string | null = null;
  function setDamageAside(sessionPath: string): Promise<string | null> {
    aside ??= (async () => {
      const found = damage;
      if (!found) return keptAside ?? '';
      if (found.kind === 'unreadable') {
        console.error('Failed to save session:', `${sessionPath} exists but cannot be read (${found.error}); not overwriting it`);
        return null;
      }
      for (let i = 0; i < 100; i++) {
        const target = sessionPath + '.bad' + (i === 0 ? '' : '.' + i);
        if (await existing(target)) continue;
        if (!(await writeFileSafe(target, found.content)).ok) break;
        if (damage === found) damage = null;
        keptAside = target;
        return target;
      }
      console.error('Failed to save session:', `could not keep a copy of the damaged ${sessionPath}`);
      return null;
    })().finally(() => {
      aside = null;
    });
    return aside;
  }

  void manager.initializePaths();
  return manager;
}
