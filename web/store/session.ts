// The workspace file: where it lies, how it is read and how it is written.

import type { Note, Task } from '../model';
import { SLICE_MS, yieldToPage } from './pageTurn';
import { invoke, invokeWithParts, type FileReadResult, type FileWriteResult } from './host';
import type { StoredBases } from './openFiles/bases';
import type { CalendarState, PanelTab } from './types';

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

// The workspace file is made as a list of UTF-8 parts, never as one text:
// a big workspace would otherwise be held several times over (the text, its
// flat copy, the copies sent). Each task or note list is cut into runs of
// records whose bytes are kept from one write to the next; the store never
// changes a record or list in place (it replaces them), so after one edit
// only the run that holds the changed record is made again. A run ends after
// a record marked as a run's end, so the runs after an insert or a delete
// still begin where they did; a run that grows past the limit is cut in two.

const RECORD_INDENT = '      ';
const encoder = new TextEncoder();

function jsonAt(value: unknown, indent: string): string | undefined {
  const text = JSON.stringify(value, null, 2);
  return text === undefined ? undefined : text.replace(/\n/g, '\n' + indent);
}

function isObject(value: unknown): value is object {
  return typeof value === 'object' && value !== null;
}

/** A run of a list's records and the bytes of their text (joined by ",\n"). */
interface Run {
  records: unknown[];
  bytes: Uint8Array;
}

/** The runs written last for one list, with the list they were made from. */
interface KeptList {
  list: unknown[];
  runs: Run[];
}

/** Makes the workspace file's parts; keeps the runs of the lists it wrote. */
export interface SessionParts {
  (snapshot: SessionSnapshot): Uint8Array[];
  /**
   * The same parts made in slices of a few milliseconds, the page answering
   * between them (the records of a big list just read are all new). The
   * snapshot must not change meanwhile (the store only replaces its lists).
   */
  sliced(snapshot: SessionSnapshot): Promise<Uint8Array[]>;
}

/**
 * A maker of the workspace file's parts: their bytes joined are exactly
 * `JSON.stringify(snapshot, null, 2)` in UTF-8 (two-space indent, keys in
 * order, no line end after the last brace). `runChars` is about twice the
 * characters of one run.
 */
export function createSessionParts(runChars = 1 << 19): SessionParts {
  // Records after which a run ends: marked when a run is cut, so the same
  // records end runs in the next write too.
  const ends = new WeakSet<object>();
  let kept = new Map<string, KeptList>();
  const baseBytes = new WeakMap<object, Uint8Array>();

  // Made in steps: the maker pauses (yields) every so many records it writes.
  function* runsOf(key: string, list: unknown[], next: Map<string, KeptList>): Generator<void, Run[]> {
    const last = kept.get(key);
    if (last && last.list === list) {
      next.set(key, last);
      return last.runs;
    }
    const starts = new Map<unknown, Run>();
    if (last) for (const run of last.runs) starts.set(run.records[0], run);
    const runs: Run[] = [];
    let texts: string[] = [];
    let from = 0;
    let chars = 0;
    const flush = (count: number) => {
      runs.push({ records: list.slice(from, from + count), bytes: encoder.encode(texts.slice(0, count).join(',\n')) });
      texts = texts.slice(count);
      from += count;
    };
    for (let at = 0; at < list.length; ) {
      if (texts.length === 0) {
        // A kept run is taken whole when the same records follow here and it
        // ends where a run ends (a marked record or the list's end).
        const run = starts.get(list[at]);
        if (run && sameRecords(list, at, run.records)) {
          const lastRecord = run.records[run.records.length - 1];
          if ((isObject(lastRecord) && ends.has(lastRecord)) || at + run.records.length === list.length) {
            runs.push(run);
            at += run.records.length;
            from = at;
            continue;
          }
        }
        from = at;
      }
      if ((at & 255) === 255) yield;
      const record = list[at++];
      const text = RECORD_INDENT + (isObject(record) ? jsonAt(record, RECORD_INDENT) ?? 'null' : JSON.stringify(record, null, 2) ?? 'null');
      texts.push(text);
      chars += text.length;
      if (isObject(record) && ends.has(record)) {
        flush(texts.length);
        chars = 0;
      } else if (chars >= runChars) {
        // Too long: cut about half way, marking the record there as an end.
        let half = 0;
        let count = 0;
        do half += texts[count++].length;
        while (count < texts.length && half < chars / 2);
        const end = list[from + count - 1];
        if (isObject(end)) ends.add(end);
        flush(count);
        chars -= half;
      }
    }
    if (texts.length) flush(texts.length);
    const made = { list, runs };
    next.set(key, made);
    return runs;
  }

  function sameRecords(list: unknown[], at: number, records: unknown[]): boolean {
    if (at + records.length > list.length) return false;
    for (let i = 0; i < records.length; i++) if (list[at + i] !== records[i]) return false;
    return true;
  }

  function* partsOf(snapshot: SessionSnapshot): Generator<void, Uint8Array[]> {
    const parts: Uint8Array[] = [];
    const next = new Map<string, KeptList>();
    // Short texts are gathered and encoded together, before each run.
    let text = '';
    const put = (piece: string) => {
      text += piece;
    };
    const putRun = (bytes: Uint8Array) => {
      if (text) parts.push(encoder.encode(text));
      text = '';
      parts.push(bytes);
    };
    function* putList(name: string, key: string, list: unknown): Generator<void, void> {
      if (!Array.isArray(list)) {
        put(jsonAt(list, '    ') ?? 'null');
        return;
      }
      if (list.length === 0) {
        put('[]');
        return;
      }
      put('[\n');
      const runs = yield* runsOf(name + '\0' + key, list, next);
      runs.forEach((run, i) => {
        if (i > 0) put(',\n');
        putRun(run.bytes);
      });
      put('\n    ]');
    }
    function* putMap(name: string, map: object): Generator<void, void> {
      let any = false;
      for (const [key, list] of Object.entries(map)) {
        if (!Array.isArray(list) && jsonAt(list, '') === undefined) continue;
        put((any ? ',\n    ' : '{\n    ') + JSON.stringify(key) + ': ');
        yield* putList(name, key, list);
        any = true;
      }
      put(any ? '\n  }' : '{}');
    }
    // Each file's base as its own part, made once per base: the base of an
    // unchanged file costs a write nothing but its bytes.
    function putBases(bases: Record<string, unknown>): void {
      let anyKind = false;
      for (const [kind, byPath] of Object.entries(bases)) {
        put((anyKind ? ',\n    ' : '{\n    ') + JSON.stringify(kind) + ': ');
        anyKind = true;
        if (!isObject(byPath) || Array.isArray(byPath)) {
          put(jsonAt(byPath, '    ') ?? 'null');
          continue;
        }
        let anyPath = false;
        for (const [path, base] of Object.entries(byPath)) {
          if (!isObject(base)) continue;
          put((anyPath ? ',\n      ' : '{\n      ') + JSON.stringify(path) + ': ');
          anyPath = true;
          let bytes = baseBytes.get(base);
          if (!bytes) {
            bytes = encoder.encode(jsonAt(base, '      ') ?? 'null');
            baseBytes.set(base, bytes);
          }
          putRun(bytes);
        }
        put(anyPath ? '\n    }' : '{}');
      }
      put(anyKind ? '\n  }' : '{}');
    }
    let any = false;
    for (const [key, value] of Object.entries(snapshot)) {
      const head = (any ? ',\n  ' : '{\n  ') + JSON.stringify(key) + ': ';
      if (key === 'tasks' || key === 'notes') {
        if (!isObject(value) || Array.isArray(value) || 'toJSON' in value) {
          const part = jsonAt(value, '  ');
          if (part === undefined) continue;
          put(head + part);
        } else {
          put(head);
          yield* putMap(key, value);
        }
      } else if (key === 'fileBases' && isObject(value) && !Array.isArray(value) && !('toJSON' in value)) {
        put(head);
        putBases(value as Record<string, unknown>);
      } else {
        const part = jsonAt(value, '  ');
        if (part === undefined) continue;
        put(head + part);
      }
      any = true;
    }
    put(any ? '\n}' : '{}');
    if (text) parts.push(encoder.encode(text));
    kept = next;
    return parts;
  }

  const make = ((snapshot: SessionSnapshot) => {
    const steps = partsOf(snapshot);
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  }) as SessionParts;
  make.sliced = async (snapshot) => {
    const steps = partsOf(snapshot);
    for (let t0 = performance.now(); ; ) {
      const step = steps.next();
      if (step.done) return step.value;
      if (performance.now() - t0 >= SLICE_MS) {
        await yieldToPage();
        t0 = performance.now();
      }
    }
  };
  return make;
}

/** The parts of the workspace file as this page writes them. */
export const sessionParts = createSessionParts();

/** The workspace file's text: the parts decoded and joined. */
export function sessionText(snapshot: SessionSnapshot): string {
  const decoder = new TextDecoder();
  let text = '';
  for (const part of sessionParts(snapshot)) text += decoder.decode(part, { stream: true });
  return text + decoder.decode();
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
        if (!(await invoke<boolean>('file_exists', { filePath: sessionPath }))) {
          damage = null;
          return null;
        }
        const read = await invoke<FileReadResult>('read_file', { filePath: sessionPath });
        if (!read.success) {
          damage = { kind: 'unreadable', error: read.error ?? '' };
          return null;
        }
        const content = read.content ?? '';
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
        const res = await invokeWithParts<FileWriteResult>('write_file', { filePath: sessionPath }, 'content', parts);
        return res.success === true;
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
        if (await invoke<boolean>('file_exists', { filePath: target })) continue;
        const res = await invoke<FileWriteResult>('write_file', { filePath: target, content: found.content });
        if (!res.success) break;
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
