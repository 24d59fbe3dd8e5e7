// The base of every open file: the records and the text its held list last
// agreed on with the file. A reconcile compares both sides with it, so it
// can tell an edit here from one made in the file, and a deletion from an
// addition. It is kept in the workspace file beside the lists (written in
// the same write), so the first reconcile after a restart still has it.

import { readTaskFile } from '../identity';
import { parseNotesKeepingIds } from '../lists';
import type { Note, TabType, Task } from '../types';

/** A base as the workspace file keeps it: the file's text and the identifiers of its records in order. */
export interface StoredBase {
  text: string;
  ids: string[];
}

/** The part of the workspace file that holds the bases, per kind and file key. */
export interface StoredBases {
  todo: Record<string, StoredBase>;
  notes: Record<string, StoredBase>;
}

interface Entry {
  /** The records; made from the stored text when first asked for. */
  list?: readonly unknown[];
  /** The text the file held; unknown for a base that is kept only in memory. */
  text?: string;
  /** The stored form, made once per entry. */
  stored?: StoredBase;
  /** What the last pass or merge left in the file and the store, when the two agreed; never stored. */
  agreed?: Agreement;
}

/** A file's text and the list held for it, when a pass or merge left them in agreement. */
export interface Agreement {
  content: string;
  list: readonly unknown[];
}

const slot = (kind: TabType, path: string) => kind + '\n' + path;
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The records of a stored base: its text read as the file, given the stored identifiers. */
export function recordsOf(kind: TabType, path: string, stored: StoredBase): Task[] | Note[] {
  const read: (Task | Note)[] = kind === 'todo' ? readTaskFile(stored.text, path) : parseNotesKeepingIds(stored.text, undefined);
  // A text that no longer reads as the records the identifiers were taken
  // from keeps the identifiers of the read; the reconcile then matches by text.
  if (read.length !== stored.ids.length) return read as Task[] | Note[];
  return read.map((r, i) => (r.id === stored.ids[i] ? r : { ...r, id: stored.ids[i] })) as Task[] | Note[];
}

/** Counts the records a text holds for the identifiers to line up with: the lines or notes that are not blank. */
function storedOf(kind: TabType, list: readonly unknown[], text: string): StoredBase {
  const records = list as readonly (Task | Note)[];
  if (kind === 'notes') return { text, ids: records.map((r) => r.id) };
  // A task file written in local mode leaves its tombstones out.
  let lines = 0;
  for (let at = 0; at < text.length; ) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    if (text.slice(at, end).trim() !== '') lines++;
    at = end + 1;
  }
  const ids = lines === records.length ? records.map((r) => r.id) : records.filter((r) => !r.del).map((r) => r.id);
  return { text, ids };
}

export interface FileBases {
  get(kind: TabType, path: string): readonly unknown[] | undefined;
  /** The text the base was made from, when known. */
  textOf(kind: TabType, path: string): string | undefined;
  set(kind: TabType, path: string, list: readonly unknown[], text: string | undefined): void;
  agreed(kind: TabType, path: string): Agreement | undefined;
  /** Notes or ends (undefined) the agreement of a file with its list; the base stays. */
  agree(kind: TabType, path: string, agreement: Agreement | undefined): void;
  forget(path: string): void;
  /** The bases as the workspace file keeps them, for the given open files only. */
  stored(open: (kind: TabType, path: string) => boolean): StoredBases;
  /** Takes the bases of a workspace file (anything of the wrong form is left out). */
  load(stored: unknown, mapPath: (path: string) => string): void;
}

export function createFileBases(): FileBases {
  const entries = new Map<string, Entry>();
  // The stored part is rebuilt only when an entry changed, so an unchanged
  // base costs a write nothing but its bytes (kept by the writer).
  let version = 0;
  let made: { version: number; open: string; bases: StoredBases } | null = null;

  return {
    get(kind, path) {
      const e = entries.get(slot(kind, path));
      if (!e) return undefined;
      if (!e.list && e.stored) e.list = recordsOf(kind, path, e.stored);
      return e.list;
    },
    textOf: (kind, path) => entries.get(slot(kind, path))?.text,
    set(kind, path, list, text) {
      const e = entries.get(slot(kind, path));
      if (e && e.list === list && e.text === text) return;
      entries.set(slot(kind, path), { list, text });
      version++;
    },
    agreed: (kind, path) => entries.get(slot(kind, path))?.agreed,
    agree(kind, path, agreement) {
      const e = entries.get(slot(kind, path));
      // Only a file with a base is ever noted agreed.
      if (e) e.agreed = agreement;
    },
    forget(path) {
      const todo = entries.delete(slot('todo', path));
      if (entries.delete(slot('notes', path)) || todo) version++;
    },
    stored(open) {
      const bases: StoredBases = { todo: {}, notes: {} };
      let openKey = '';
      for (const [k, e] of entries) {
        const cut = k.indexOf('\n');
        const kind = k.slice(0, cut) as TabType;
        const path = k.slice(cut + 1);
        if (e.text === undefined || !open(kind, path)) continue;
        openKey += k + '\0';
        e.stored ??= storedOf(kind, e.list ?? [], e.text);
        bases[kind][path] = e.stored;
      }
      // The same object while nothing changed: its bytes are kept by object.
      if (made && made.version === version && made.open === openKey) return made.bases;
      made = { version, open: openKey, bases };
      return bases;
    },
    load(stored, mapPath) {
      if (!isRecord(stored)) return;
      for (const kind of ['todo', 'notes'] as const) {
        const byPath = stored[kind];
        if (!isRecord(byPath)) continue;
        for (const [path, b] of Object.entries(byPath)) {
          if (!isRecord(b) || typeof b.text !== 'string' || !Array.isArray(b.ids) || !b.ids.every((id) => typeof id === 'string')) continue;
          const key = mapPath(path);
          if (entries.has(slot(kind, key))) continue;
          entries.set(slot(kind, key), { text: b.text, stored: { text: b.text, ids: b.ids as string[] } });
          version++;
        }
      }
    },
  };
}
