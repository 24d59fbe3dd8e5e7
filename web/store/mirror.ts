// Sync mode: the mirror folder that the host's engine exchanges with the
// server, the merge of every open task file with its mirror copy, and the
// call of the engine.

import { valueOr } from './files';
import { errorText, invoke } from './host';
import { TAB_FORMATS } from './formats';
import { readMergeTexts, sameNote, sameTask } from './identity';
import { baseName, listOf, live, tabsOf } from './lists';
import { mergeNoteLists, mergeTaskLists, rebase, type MergeBase } from './merge';
import type { StoreCore, SyncModeSteps } from './core';
import type { Note, PanelTab, SyncReport, SyncResult, TabType, Task } from './types';
import { emptySyncResult } from './sync';
import { messages } from './messages';

/** The report entry of a run refused because the mirror folder is unknown. */
export const NO_MIRROR_TEXT = messages.sync.noMirror;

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

function sameRecords<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((t, i) => t === b[i]);
}

function byId<T extends { id: string }>(list: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const r of list) map.set(r.id, r);
  return map;
}

/** The report line of a record both sides changed whose other version was kept beside it. */
function keptText(kind: TabType, key: string, record: Task | Note): string {
  return kind === 'todo'
    ? messages.sync.keptTask(baseName(key), (record as Task).description)
    : messages.sync.keptNote(baseName(key), (record as Note).content.split('\n')[0].slice(0, 60));
}

export interface Mirror {
  /** The mirror folder, made on the first call; null when it cannot be known. */
  getMirrorDir(): Promise<string | null>;
  /** The sync-mode steps of file syncing. */
  steps: SyncModeSteps;
  /** Records what a file held (its text and the list it was read as), as the base of its next merge. */
  noteRead(core: StoreCore, kind: TabType, key: string, list: readonly Task[] | readonly Note[], text: string): void;
  /**
   * Runs `run` with the mirror file `name` counted as open for a merge, so
   * the engine keeps the base of it when a run of it brings it down.
   */
  whileOpening<T>(name: string, run: () => Promise<T>): Promise<T>;
  /**
   * Gives a mirror file that has no base of its engine's merge yet (one the
   * engine brought down while no tab showed it) the text it holds as its
   * base, when that is the server's text (`serverText`): the text both
   * sides last held. A later change on both sides is then merged against it
   * rather than by identifier and stamp alone.
   */
  keepBaseIfInStep(core: StoreCore, key: string, serverText: () => Promise<string>): Promise<void>;
}

/** The folder beside the state file where the engine leaves server texts for the page's merge. */
export const MERGE_DIR = 'sync-merge';

/** That folder for a mirror folder (as `mirrorDirOf` makes it), with a trailing "/". */
function mergeDirOf(mirrorDir: string): string {
  return mirrorDir.slice(0, -'/notes-sync'.length) + '/' + MERGE_DIR + '/';
}

// A base's records by id, made once per base list.
const indexed = new WeakMap<object, ReadonlyMap<string, Task | Note>>();
function baseRecords(list: readonly unknown[] | undefined): ReadonlyMap<string, Task | Note> | undefined {
  if (!list) return undefined;
  let map = indexed.get(list);
  if (!map) {
    map = byId(list as readonly (Task | Note)[]);
    indexed.set(list, map);
  }
  return map;
}

/** The file names (in the mirror folder itself) of the open tabs, with their kind. */
function openMirrorFiles(core: StoreCore, dir: string): Map<string, TabType> {
  const s = core.get();
  const names = new Map<string, TabType>();
  const prefix = dir.replace(/[/\\]+$/, '') + '/';
  for (const [tabs, kind] of [[s.leftTabs, 'todo'], [s.rightTabs, 'notes']] as const) {
    for (const t of tabs) {
      if (!t.path || !t.path.startsWith(prefix)) continue;
      const name = t.path.slice(prefix.length);
      if (name !== '' && !/[/\\]/.test(name) && !names.has(name)) names.set(name, kind);
    }
  }
  return names;
}

export function createMirror(): Mirror {
  let known: string | null = null;
  // Files being opened in a tab, merged by record from their first run on.
  const opening: string[] = [];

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

  // The records each file held after its last merge (or read) are the
  // file's base (kept by the store, across restarts too): the common past
  // the next merge compares both sides with. What the last merge left in
  // the file and the store is noted with it: when both are still so,
  // nothing has changed on either side and the merge is spared.

  function noteRead(core: StoreCore, kind: TabType, key: string, list: readonly Task[] | readonly Note[], text: string): void {
    core.setBase(kind, key, list, text);
    core.dropAgreed(kind, key);
  }

  const isModified = (core: StoreCore, kind: TabType, tabId: string) =>
    tabsOf(core.get(), kind).find((t) => t.id === tabId)?.isModified === true;

  /**
   * Stores a merged list unless the user changed the held one meanwhile; then
   * the edits go into the merged list and the tab keeps its mark, so the next
   * run writes them. Returns whether the list now agrees with the file.
   */
  function storeMerged<T extends Task | Note>(core: StoreCore, kind: TabType, key: string, held: readonly T[], next: T[]): boolean {
    if (next === held || core.replaceListIf(kind, key, held, next as Task[] | Note[])) return true;
    const now = (listOf(core.get(), kind, key) ?? []) as unknown as T[];
    core.replaceListIf(kind, key, now, rebase(held, now, next) as Task[] | Note[]);
    return false;
  }

  /**
   * The common step of both merges: reads the file, lets `mergeWith` join it
   * with the held list, writes the result when the file differs, and stores
   * what the store is to hold.
   */
  async function mergeFile<T extends Task | Note>(
    core: StoreCore,
    kind: TabType,
    key: string,
    tab: PanelTab,
    report: SyncReport,
    m: {
      saveError: string;
      failure: string;
      parse(content: string, held: readonly T[]): T[];
      /** The merge; null leaves file and list as they are. */
      join(held: readonly T[], file: T[], base: MergeBase<T> | undefined): { write: T[]; hold: T[]; kept: T[] } | null;
      text(list: T[]): string;
    },
  ): Promise<void> {
    const held = (listOf(core.get(), kind, key) ?? []) as unknown as readonly T[];
    try {
      const heldUnchanged = !isModified(core, kind, tab.id);
      const read = await core.readTracked(key);
      // A file that exists but cannot be read (one the engine brought down
      // that is not UTF-8, say) is never written over.
      if (!read.ok && core.readBlocked(key) !== undefined) {
        report.errors.push(`${m.failure} ${key}: ${core.readBlocked(key)}`);
        return;
      }
      const content = read.ok ? read.value : '';
      if (content !== '' && core.stillAgreed(kind, key, content, held)) {
        core.clearMarkIf(kind, key, tab.id, held);
        return;
      }
      core.dropAgreed(kind, key);
      const fileList = content === '' ? [] : m.parse(content, held);
      // An empty or unreadable file has no common past with the list: every
      // held record goes back into it.
      const base: MergeBase<T> | undefined =
        content === '' ? undefined : { records: baseRecords(core.baseOf(kind, key)) as ReadonlyMap<string, T> | undefined, heldUnchanged };
      const joined = m.join(held, fileList, base);
      if (joined === null) return;
      const { write, hold, kept } = joined;
      for (const r of kept) report.conflicts.push(keptText(kind, key, r));
      const text = m.text(write);
      let written = true;
      let onDisk = content;
      if (text.trim() !== content.trim()) {
        const res = await core.writeFileSafe(key, text);
        written = res.ok;
        if (res.ok) {
          onDisk = text;
          core.noteWritten(key, text);
          core.noteWriteSuccess(key);
        } else {
          report.errors.push(`${m.saveError} ${key}`);
          core.noteWriteFailure(key, res.error);
        }
      }
      core.setBase(kind, key, written ? write : fileList, written ? onDisk : content);
      // Task tombstones leave the store once the file holds them; after a
      // failed write they stay, so the next run writes the deletions.
      const result = kind === 'todo' && written ? live(hold) : hold;
      const next = sameRecords(result, held) ? (held as T[]) : result;
      const stored = storeMerged(core, kind, key, held, next);
      if (written && stored) {
        core.clearMarkIf(kind, key, tab.id, next);
        core.noteAgreed(kind, key, onDisk, next);
      }
    } catch (err) {
      report.errors.push(`${m.failure} ${key}: ${errorText(err)}`);
    }
  }

  function mergeTaskList(core: StoreCore, key: string, tab: PanelTab, report: SyncReport): Promise<void> {
    return mergeFile<Task>(core, 'todo', key, tab, report, {
      saveError: messages.sync.saveError,
      failure: messages.sync.syncError,
      // The file's lines keep the identifiers of the tasks they are, and no
      // line is written with an identifier made from its local path. They are
      // matched with the base (what the file held last), as the local
      // reconcile does: a line without an "id:" word that the user has since
      // edited here is still its base record, not a new one.
      parse: (content, held) => {
        const base = core.baseOf('todo', key) as readonly Task[] | undefined;
        return TAB_FORMATS.todo.read(content, key, base && base.length > 0 ? base : held);
      },
      join: mergeTaskLists,
      text: TAB_FORMATS.todo.write,
    });
  }

  function mergeNotesList(core: StoreCore, key: string, tab: PanelTab, report: SyncReport): Promise<void> {
    return mergeFile<Note>(core, 'notes', key, tab, report, {
      saveError: messages.sync.notesSaveError,
      failure: messages.sync.notesSaveError,
      parse: (content, held) => TAB_FORMATS.notes.read(content, key, held),
      join(held, file, base) {
        // A clean tab whose file is empty or unreadable keeps its list and the file.
        if (base === undefined && !isModified(core, 'notes', tab.id)) return null;
        const r = base === undefined ? { list: [...held], kept: [] } : mergeNoteLists(held, file, base);
        return { write: r.list, hold: r.list, kept: r.kept };
      },
      text: TAB_FORMATS.notes.write,
    });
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
        // The open task and notes files are merged by record here when both
        // sides changed them.
        mergeNames: [...new Set([...openMirrorFiles(core, localDir).keys(), ...opening])],
      });
      return { ...emptySyncResult(), ...result };
    } catch (err) {
      return { ...emptySyncResult(), errors: [messages.sync.serverFailed(errorText(err))] };
    }
  }

  async function refusal(): Promise<string | null> {
    return (await getMirrorDir()) === null ? NO_MIRROR_TEXT : null;
  }

  /**
   * Merges the server's text of each named mirror file, left by the engine
   * because both sides changed it, into the file: three-way by record
   * against the text both sides last held (by identifier and stamp alone
   * when that is unknown). Returns whether any file now holds a merge to
   * upload.
   */
  async function mergeServerTexts(core: StoreCore, names: readonly string[], report: SyncReport): Promise<boolean> {
    const dir = await appDataMirror();
    if (dir === null || names.length === 0) return false;
    const side = mergeDirOf(dir);
    const open = openMirrorFiles(core, dir);
    let any = false;
    for (const name of new Set(names)) {
      const kind = open.get(name);
      if (kind === undefined) continue;
      const key = joinMirrorPath(dir, name);
      try {
        const server = await core.readFileSafe(side + name + '.server');
        if (!server.ok) continue;
        const baseRead = await core.readFileSafe(side + name + '.base');
        const local = await core.readTracked(key);
        if (!local.ok && core.readBlocked(key) !== undefined) {
          report.errors.push(`${messages.sync.syncError} ${key}: ${core.readBlocked(key)}`);
          continue;
        }
        const text = mergeTexts(kind, key, valueOr(baseRead, null), valueOr(local, ''), server.value, report);
        const res = await core.writeFileSafe(key, text);
        if (!res.ok) {
          report.errors.push(`${messages.sync.saveError} ${key}`);
          core.noteWriteFailure(key, res.error);
          continue;
        }
        core.noteWritten(key, text);
        core.noteWriteSuccess(key);
        await invoke('delete_file', { filePath: side + name + '.server' }).catch(() => undefined);
        any = true;
      } catch (err) {
        report.errors.push(`${messages.sync.syncError} ${key}: ${errorText(err)}`);
      }
    }
    return any;
  }

  async function whileOpening<T>(name: string, run: () => Promise<T>): Promise<T> {
    opening.push(name);
    try {
      return await run();
    } finally {
      opening.splice(opening.indexOf(name), 1);
    }
  }

  async function keepBaseIfInStep(core: StoreCore, key: string, serverText: () => Promise<string>): Promise<void> {
    const dir = await appDataMirror();
    if (dir === null || !key.startsWith(dir + '/')) return;
    const name = key.slice(dir.length + 1);
    if (name === '' || /[/\\]/.test(name)) return;
    const side = mergeDirOf(dir) + name;
    // A base the engine kept, or a server text waiting for the merge, stays as it is.
    const exists = async (path: string) => valueOr(await core.fileExistsSafe(path), false);
    if ((await exists(side + '.base')) || (await exists(side + '.server'))) return;
    let server: string;
    try {
      server = await serverText();
    } catch {
      return;
    }
    const local = await core.readFileSafe(key);
    if (local.ok && local.value === server) await core.writeFileSafe(side + '.base', server);
  }

  return {
    getMirrorDir,
    noteRead,
    whileOpening,
    keepBaseIfInStep,
    steps: { mergeTaskList, mergeNotesList, syncMirror, mergeServerTexts, refusal },
  };
}

/**
 * The text of a file whose local text and server text both changed since
 * `base` (null: unknown), merged by record; both-changed records keep the
 * losing version beside the winner, with a line in the report.
 */
interface TextMerge<T extends Task | Note> {
  same(a: T, b: T): boolean;
  merge(mine: readonly T[], theirs: readonly T[], base: MergeBase<T> | undefined): { list: T[]; kept: T[] };
}

const TEXT_MERGES: { todo: TextMerge<Task>; notes: TextMerge<Note> } = {
  todo: {
    same: sameTask,
    merge(mine, theirs, base) {
      const m = mergeTaskLists(mine, theirs, base);
      return { list: m.write, kept: m.kept };
    },
  },
  notes: { same: sameNote, merge: mergeNoteLists },
};

function readNoteTexts(key: string, base: string | null, local: string, server: string): { was: Note[]; mine: Note[]; theirs: Note[] } {
  const notes = TAB_FORMATS.notes;
  const was = base === null ? [] : notes.read(base, key, undefined);
  const mine = notes.read(local, key, was);
  return { was, mine, theirs: notes.read(server, key, was.length > 0 ? was : mine) };
}

export function mergeTexts(kind: TabType, key: string, base: string | null, local: string, server: string, report: SyncReport): string {
  const write = TAB_FORMATS[kind].write as (list: readonly (Task | Note)[]) => string;
  const how = TEXT_MERGES[kind] as TextMerge<Task | Note>;
  const { was, mine, theirs: read }: { was: (Task | Note)[]; mine: (Task | Note)[]; theirs: (Task | Note)[] } =
    kind === 'todo' ? readMergeTexts(key, base, local, server) : readNoteTexts(key, base, local, server);
  // A record the local text removed (without a tombstone) that the server
  // left as it was goes, rather than coming back as the server's addition.
  const past = byId(was);
  const here = new Set(mine.map((r) => r.id));
  const theirs = read.filter((r) => {
    const b = past.get(r.id);
    return here.has(r.id) || b === undefined || !how.same(b, r);
  });
  const m = how.merge(mine, theirs, base === null ? undefined : { records: past, heldUnchanged: false });
  for (const r of m.kept) report.conflicts.push(keptText(kind, key, r));
  return write(m.list);
}


