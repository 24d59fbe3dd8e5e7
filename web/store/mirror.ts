// Sync mode: the mirror folder that the host's engine exchanges with the
// server, the merge of every open task file with its mirror copy, and the
// call of the engine.

import { parseTodoFile, serializeTodoFile } from '../model';
import { errorText, invoke } from './host';
import { live } from './lists';
import { mergeTaskLists } from './merge';
import type { StoreCore, SyncModeSteps } from './core';
import type { PanelTab, SyncReport, SyncResult, Task } from './types';
import { emptySyncResult } from './sync';

/** The report entry of a run refused because the mirror folder is unknown. */
export const NO_MIRROR_TEXT =
  'Синхронизация с WebDAV невозможна: не удалось определить папку данных приложения для локального зеркала';

/**
 * Base, trailing "/" and "\" removed, then "/", then the relative path with
 * its leading "/" removed and every "\" made "/".
 */
export function joinMirrorPath(base: string, relative: string): string {
  return base.replace(/[/\\]+$/, '') + '/' + relative.replace(/^\/+/, '').replace(/\\/g, '/');
}

/** Percent escapes decoded as UTF-8, or the text unchanged when that fails. */
export function safeDecodeUri(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * The mirror folder for an application-data folder, or null when that is
 * unknown: the folder would otherwise land at the root of the file system.
 */
export function mirrorDirOf(appData: unknown): string | null {
  if (typeof appData !== 'string') return null;
  const base = appData.replace(/[/\\]+$/, '');
  return base === '' ? null : base + '/notes-sync';
}

async function appDataMirror(): Promise<string | null> {
  try {
    return mirrorDirOf(await invoke('get_app_data_path'));
  } catch {
    return null;
  }
}

function sameTasks(a: readonly Task[], b: readonly Task[]): boolean {
  return a.length === b.length && a.every((t, i) => t === b[i]);
}

export interface Mirror {
  /** The mirror folder, made on the first call; null when it cannot be known. */
  getMirrorDir(): Promise<string | null>;
  /** The sync-mode steps of file syncing. */
  steps: SyncModeSteps;
}

export function createMirror(): Mirror {
  let known: string | null = null;

  async function getMirrorDir(): Promise<string | null> {
    if (known !== null) return known;
    const dir = await appDataMirror();
    if (dir === null) return null;
    try {
      await invoke('mkdir', { dirPath: dir });
    } catch {
      // The engine makes the folder itself; a write makes missing parents.
    }
    known = dir;
    return dir;
  }

  // What the last merge left in a file and in the store, per key: when both
  // are still so, nothing has changed on either side and the merge is spared.
  const merged = new Map<string, { content: string; held: readonly Task[] }>();

  async function mergeTaskList(core: StoreCore, key: string, tab: PanelTab, report: SyncReport): Promise<void> {
    const held = core.get().tasks[key] ?? [];
    try {
      const read = await core.readTracked(key);
      // A file that exists but cannot be read (one the engine brought down
      // that is not UTF-8, say) is never written over.
      if (!read.success && core.readBlocked(key) !== undefined) {
        report.errors.push(`Ошибка синхронизации ${key}: ${core.readBlocked(key)}`);
        return;
      }
      const content = read.success && read.content ? read.content : '';
      const last = merged.get(key);
      if (last && last.content === content && last.held === held && content !== '') {
        core.clearMarkIf('todo', key, tab.id, held);
        return;
      }
      merged.delete(key);
      const fileList = content === '' ? [] : parseTodoFile(content, key);
      const { write, hold } = mergeTaskLists(held, fileList);
      const text = serializeTodoFile(write);
      let written = true;
      let onDisk = content;
      if (text.trim() !== content.trim()) {
        const res = await core.writeFileSafe(key, text);
        written = res.success;
        if (res.success) {
          onDisk = text;
          core.noteWriteSuccess(key);
        } else {
          report.errors.push('Ошибка сохранения ' + key);
          core.noteWriteFailure(key, res.error);
        }
      }
      // After a failed write the tombstones stay held, so the next run
      // writes the deletions the file still lacks.
      const result = written ? live(hold) : hold;
      const next = sameTasks(result, held) ? held : result;
      const replaced = next === held || core.replaceListIf('todo', key, held, next);
      if (written) {
        core.clearMarkIf('todo', key, tab.id, replaced ? next : held);
        if (replaced) merged.set(key, { content: onDisk, held: next });
      }
    } catch (err) {
      report.errors.push(`Ошибка синхронизации ${key}: ${errorText(err)}`);
    }
  }

  async function syncMirror(core: StoreCore): Promise<SyncResult> {
    const s = core.get().settings;
    if (!s.webdavUrl) return emptySyncResult();
    const localDir = await appDataMirror();
    if (localDir === null) return { ...emptySyncResult(), errors: [NO_MIRROR_TEXT] };
    try {
      const result = await invoke<SyncResult>('sync_all', {
        url: s.webdavUrl,
        username: s.webdavUser,
        password: s.webdavPass,
        remoteDir: '/',
        localDir,
        allowInvalidCerts: s.webdavAllowInvalidCerts,
      });
      return { ...emptySyncResult(), ...result };
    } catch (err) {
      return { ...emptySyncResult(), errors: ['WebDAV sync: ' + errorText(err)] };
    }
  }

  async function refusal(): Promise<string | null> {
    return (await getMirrorDir()) === null ? NO_MIRROR_TEXT : null;
  }

  return { getMirrorDir, steps: { mergeTaskList, syncMirror, refusal } };
}
