// Which line of a file a held record is, across re-reads and writes.
//
// A line without an "id:" word is known by its position ("<file key>-<i>"),
// which another program changes by adding or removing a line above it. So a
// re-read carries each held record's identifier over to the line it matches
// (by written identifier, then by text and place among equal lines); a held
// identifier then names the same line for the whole session. A line is
// written with an identifier of the system's own form the first time, never
// with the position one, which holds the file's local path.

import { makeTaskId, parseTodoFile, serializeNote, serializeTask, serializeTodoFile } from '../model';
import type { Note, TabType, Task } from './types';

// Identifiers the reader made up from a line's position: they live only in the store.
const positional = new Set<string>();
// The identifier each of them was first written as, and back.
const writtenAs = new Map<string, string>();
const heldAs = new Map<string, string>();
// File records whose identifier came from their position in this read.
const byPosition = new WeakSet<Task>();

const isBlank = (c: number) => c === 32 || (c >= 9 && c <= 13);

/** Whether the line holds the word "id:" followed by exactly this identifier. */
function writesId(raw: string, id: string): boolean {
  const word = 'id:' + id;
  for (let at = raw.indexOf(word); at >= 0; at = raw.indexOf(word, at + 1)) {
    const end = at + word.length;
    if ((at === 0 || isBlank(raw.charCodeAt(at - 1))) && (end === raw.length || isBlank(raw.charCodeAt(end)))) return true;
  }
  return false;
}

/**
 * Reads a task file as `parseTodoFile` does; a line written with an
 * identifier this session gave a held record takes that record's identifier
 * back, and a position identifier already used by one is made unique.
 */
export function readTaskFile(content: string, key: string): Task[] {
  return withReadIdentities(parseTodoFile(content, key));
}

/** `readTaskFile` for tasks `parseTodoFile` (or its sliced form) has read. */
export function withReadIdentities(read: Task[]): Task[] {
  startReadIdentities(read)(Infinity);
  return read;
}

/**
 * `withReadIdentities` in steps: each call of the returned function works on
 * until `deadline` (a `performance.now()` time) and tells whether it is done.
 */
export function startReadIdentities(read: Task[]): (deadline: number) => boolean {
  const taken = new Set<string>();
  const made: number[] = [];
  let i = 0;
  let m = 0;
  return (deadline) => {
    // The clock is read every 256 records, so each call gets on.
    let n = 0;
    for (; i < read.length; i++) {
      if ((++n & 255) === 0 && performance.now() >= deadline) return false;
      const t = read[i];
      if (!writesId(t.raw, t.id)) {
        made.push(i);
        continue;
      }
      const held = heldAs.get(t.id);
      if (held !== undefined) read[i] = { ...t, id: held };
      taken.add(read[i].id);
    }
    for (; m < made.length; m++) {
      if ((++n & 255) === 0 && performance.now() >= deadline) return false;
      const at = made[m];
      const t = read[at];
      let id = t.id;
      for (let n = 1; taken.has(id) || writtenAs.has(id); n++) id = `${t.id}-${n}`;
      const own = id === t.id ? t : { ...t, id };
      read[at] = own;
      taken.add(id);
      positional.add(id);
      byPosition.add(own);
    }
    return true;
  };
}

// A task's line without its identifier, cached per record.
const textCache = new WeakMap<Task, string>();
function lineText(t: Task): string {
  let text = textCache.get(t);
  if (text === undefined) {
    text = serializeTask(t.id === '' ? t : { ...t, id: '' });
    textCache.set(t, text);
  }
  return text;
}

/** Pairs records of two lists by a key, each with the first free one of equal key, in list order. */
function pairBy<T>(held: readonly T[], file: readonly T[], free: (h: T) => boolean, key: (r: T) => string, out: Map<T, T>) {
  const queues = new Map<string, T[]>();
  for (const h of held) {
    if (!free(h)) continue;
    const k = key(h);
    const q = queues.get(k);
    if (q) q.push(h);
    else queues.set(k, [h]);
  }
  if (queues.size === 0) return;
  for (const f of file) {
    if (out.has(f)) continue;
    const q = queues.get(key(f));
    while (q && q.length > 0) {
      const h = q.shift() as T;
      if (free(h)) {
        out.set(f, h);
        break;
      }
    }
  }
}

/**
 * The file's tasks with the identifiers of the held tasks they are: matched by
 * a written identifier, then by their line, then by the line the held task was
 * read from, each among equal ones in order. A line that matches none keeps
 * its own identifier, made unique.
 */
export function joinTaskRead(held: readonly Task[] | undefined, file: readonly Task[]): Task[] {
  if (!held || held.length === 0) return file as Task[];
  const heldById = new Map<string, Task>();
  for (const h of held) if (!heldById.has(h.id)) heldById.set(h.id, h);
  const match = new Map<Task, Task>();
  const used = new Set<Task>();
  for (const f of file) {
    const h = byPosition.has(f) ? undefined : heldById.get(f.id);
    if (h !== undefined && !used.has(h)) {
      match.set(f, h);
      used.add(h);
    }
  }
  const free = (h: Task) => !used.has(h) && heldById.get(h.id) === h;
  const claim = (m: Map<Task, Task>) => {
    for (const [f, h] of m) {
      if (match.has(f)) continue;
      match.set(f, h);
      used.add(h);
    }
  };
  const byText = new Map<Task, Task>();
  pairBy(held, file.filter((f) => !match.has(f)), free, lineText, byText);
  claim(byText);
  const byRaw = new Map<Task, Task>();
  pairBy(held, file.filter((f) => !match.has(f)), (h) => free(h) && h.raw !== '', (r) => r.raw, byRaw);
  claim(byRaw);

  const taken = new Set<string>();
  for (const h of match.values()) taken.add(h.id);
  return file.map((f) => {
    const h = match.get(f);
    if (h === undefined) return ownId(f);
    if (h.id === f.id) return f;
    // A line written with another identifier keeps it in the file.
    if (!byPosition.has(f) && writesId(f.raw, f.id)) alias(h.id, f.id);
    return { ...f, id: h.id };
  });

  function ownId(f: Task): Task {
    // The identifier of a held record it is not would make an action on
    // that record change this line.
    if (!taken.has(f.id) && !heldById.has(f.id)) {
      taken.add(f.id);
      return f;
    }
    let id = f.id;
    for (let n = 1; taken.has(id) || heldById.has(id); n++) id = `${f.id}-${n}`;
    taken.add(id);
    if (byPosition.has(f)) positional.add(id);
    return { ...f, id };
  }
}

/** A held identifier that the file writes as another one. */
function alias(held: string, written: string): void {
  positional.add(held);
  writtenAs.set(held, written);
  heldAs.set(written, held);
}

/**
 * The tasks as they are written: a task known only by its position gets the
 * identifier it was first written as, or a new one of the system's form.
 */
export function tasksToWrite(list: readonly Task[]): Task[] {
  let out: Task[] | null = null;
  // A new identifier must be no other line's: one written twice would give
  // two lines one held record at the next read.
  let inList: Set<string> | null = null;
  for (let i = 0; i < list.length; i++) {
    const t = list[i];
    if (!positional.has(t.id)) {
      // An identifier made from a file's path that no line was read with
      // (one a merge carried over from another reading) is never written.
      if (!madeFromPath(t)) continue;
      positional.add(t.id);
    }
    let id = writtenAs.get(t.id);
    // Never a position identifier (a file's path and a line number).
    if (id !== undefined && isPathPosition(id)) id = undefined;
    if (id === undefined) {
      inList ??= new Set(list.map((r) => r.id));
      do id = makeTaskId();
      while (inList.has(id) || heldAs.has(id));
      writtenAs.set(t.id, id);
      heldAs.set(id, t.id);
    }
    (out ??= list.slice())[i] = { ...t, id };
  }
  return out ?? (list as Task[]);
}

const isPathPosition = (id: string) => (id.includes('/') || id.includes('\\')) && /-\d+$/.test(id);

function madeFromPath(t: Task): boolean {
  return isPathPosition(t.id) && !writesId(t.raw ?? '', t.id);
}

/** A task file's text: `serializeTodoFile` of the tasks as they are written. */
export function taskFileText(list: readonly Task[]): string {
  return serializeTodoFile(tasksToWrite(list));
}

/** The outcome of joining a held list with its file. */
export interface Joined<T> {
  list: T[];
  /**
   * Both sides changed one record differently: the held version was kept,
   * and the file's follows it as a record of its own.
   */
  conflict: boolean;
  /** The file's versions so kept; a conflict without a base keeps none. */
  kept?: T[];
}

/**
 * Joins a held list with the list just read from its file (identifiers
 * already carried over). With the list both came from (`base`), a record only
 * one side changed or removed takes that side's change; a record both changed
 * keeps the held version and counts as a conflict, unless `absorb` finds
 * one side's change part of the other's and gives the fuller version.
 * Without it nothing is
 * removed: the held records stay and the file's others join them. Records
 * keep the file's order; held records the file lacks come first.
 */
export function joinLists<T extends { id: string }>(
  base: readonly T[] | null,
  held: readonly T[],
  file: readonly T[],
  same: (a: T, b: T) => boolean,
  copy?: (loser: T) => T,
  absorb?: (base: T, held: T, file: T) => T | null,
): Joined<T> {
  const index = (list: readonly T[]) => {
    const m = new Map<string, T>();
    for (const r of list) if (!m.has(r.id)) m.set(r.id, r);
    return m;
  };
  const B = base ? index(base) : new Map<string, T>();
  const H = index(held);
  const F = index(file);
  let conflict = false;
  const kept: T[] = [];
  const heldFirst: T[] = [];
  for (const h of held) {
    if (H.get(h.id) !== h) continue;
    const b = B.get(h.id);
    if (F.has(h.id)) continue;
    // Gone from the file: the other program removed or changed it, which
    // counts only for a record the user left as it was.
    if (b === undefined || !same(h, b)) heldFirst.push(h);
  }
  const out: T[] = [...heldFirst];
  for (const f of file) {
    if (F.get(f.id) !== f) continue;
    const h = H.get(f.id);
    const b = B.get(f.id);
    if (h === undefined) {
      // Removed by the user: it goes unless the other program changed it.
      if (b === undefined || !same(f, b)) out.push(f);
      continue;
    }
    const fuller = b !== undefined && absorb && !same(h, f) ? absorb(b, h, f) : null;
    if (b !== undefined && same(f, b)) out.push(h);
    else if (b !== undefined && same(h, b)) out.push(f);
    else if (fuller) out.push(fuller);
    else {
      out.push(h);
      if (!same(h, f)) {
        conflict = true;
        // Both changed it since the base: neither version is lost.
        if (b !== undefined && copy) {
          const c = copy(f);
          out.push(c);
          kept.push(c);
        }
      }
    }
  }
  return { list: out, conflict, kept };
}

export const sameTask = (a: Task, b: Task) => a === b || lineText(a) === lineText(b);
export const sameNote = (a: Note, b: Note) => a === b || serializeNote(a) === serializeNote(b);

// A task's fields as its line writes them, without the stamp of its last
// change: a creation date the reader implied is not written, so it is none.
function taskFields(t: Task): Record<string, unknown> {
  const { id: _id, raw: _raw, fileOrder: _order, mod: _mod, creationDateImplied, ...rest } = t;
  return { ...rest, creationDate: creationDateImplied ? null : t.creationDate };
}

function noteFields(n: Note): Record<string, unknown> {
  const { id: _id, raw: _raw, mod: _mod, ...rest } = n;
  return rest;
}

/** Whether every field `changed` holds otherwise than `base`, `other` holds as `changed` does. */
function changeWithin(base: Record<string, unknown>, changed: Record<string, unknown>, other: Record<string, unknown>): boolean {
  for (const k of new Set([...Object.keys(base), ...Object.keys(changed)])) {
    const v = JSON.stringify(changed[k] ?? null);
    if (v !== JSON.stringify(base[k] ?? null) && v !== JSON.stringify(other[k] ?? null)) return false;
  }
  return true;
}

/**
 * A record both sides changed, where one side made all of its change on the
 * other as well (a task completed there that was completed and edited
 * here): the other side's version, which holds both changes, with the later
 * of the two stamps. Null when each side changed something the other did not.
 */
function absorbWith<T extends { mod: string | null }>(fields: (r: T) => Record<string, unknown>) {
  return (base: T, held: T, file: T): T | null => {
    const [b, h, f] = [fields(base), fields(held), fields(file)];
    const winner = changeWithin(b, f, h) ? held : changeWithin(b, h, f) ? file : null;
    if (winner === null) return null;
    const loser = winner === held ? file : held;
    return (loser.mod ?? '') > (winner.mod ?? '') ? { ...winner, mod: loser.mod } : winner;
  };
}

const absorbTask = absorbWith(taskFields);
const absorbNote = absorbWith(noteFields);

/**
 * Joins the tasks read from a file with the held ones (see `joinLists`),
 * the file's lines first taking the identifiers of the tasks they are; each
 * task gets its place in the joined file as its file order.
 */
export function joinTasks(base: readonly Task[] | null, held: readonly Task[], file: readonly Task[]): Joined<Task> {
  const known = base && base.length > 0 ? base : held;
  const { list, conflict, kept } = joinLists(base, held, joinTaskRead(known, file), sameTask, (t) => ({ ...t, id: makeTaskId() }), absorbTask);
  return { list: list.map((t, i) => (t.fileOrder === i ? t : { ...t, fileOrder: i })), conflict, kept };
}

/** Joins the notes read from a file (identifiers kept by `parseNotesKeepingIds`) with the held ones. */
export function joinNotes(base: readonly Note[] | null, held: readonly Note[], file: readonly Note[]): Joined<Note> {
  return joinLists(base, held, file, sameNote, (n) => ({ ...n, id: crypto.randomUUID() }), absorbNote);
}

/** A held list with what its file adds, nothing removed (no list both came from is known). */
export function joinOver(kind: TabType, held: readonly (Task | Note)[], file: readonly (Task | Note)[]): Task[] | Note[] {
  return kind === 'todo'
    ? joinTasks(null, held as Task[], file as Task[]).list
    : joinNotes(null, held as Note[], file as Note[]).list;
}

/** The start of the identifiers the reader makes from a line's position in the file under this key. */
function positionPrefix(key: string): string {
  const id = parseTodoFile('x', key)[0]?.id ?? '';
  return id.endsWith('0') ? id.slice(0, -1) : id;
}

/**
 * After a restart: the held tasks known only by their position are so again
 * (so none is ever written with an identifier that holds the file's path),
 * and the identifiers their lines were written with are taken from the
 * stored base (its text's lines and the held identifiers, in order).
 */
export function restoreIdentities(key: string, held: readonly Task[] | undefined, base?: { text: string; ids: readonly string[] }): void {
  const prefix = positionPrefix(key);
  if (prefix === '') return;
  if (Array.isArray(held)) {
    for (const t of held) {
      if (t && typeof t.id === 'string' && t.id.startsWith(prefix) && !writesId(t.raw ?? '', t.id)) positional.add(t.id);
    }
  }
  if (!base || !base.ids.some((id) => id.startsWith(prefix))) return;
  const lines = base.text.split('\n').filter((l) => l.trim() !== '');
  if (lines.length !== base.ids.length) return;
  lines.forEach((line, i) => {
    const id = base.ids[i];
    if (!id.startsWith(prefix)) return;
    const word = /(?:^|\s)id:(\S+)/.exec(line);
    if (word && word[1] !== id && !heldAs.has(word[1])) alias(id, word[1]);
    else if (!word) positional.add(id);
  });
}

/** The tasks of the three texts of a merge, each line matched with the base's task it is. */
export interface MergeTexts {
  was: Task[];
  mine: Task[];
  theirs: Task[];
}

/**
 * Reads the texts of a merge of a task file (what both sides last held, the
 * local text, the server's) so that a line of either side that is a base
 * line carries that line's identifier: matched by a written identifier, then
 * by its text without one, each among equal ones in order. A line's place
 * tells nothing here (the other side may have added or removed lines above
 * it), so a line without an "id:" word that neither matches gets a new
 * identifier of its own, and nothing of this session's identifiers is used
 * or changed: a position identifier of these readings names no held record.
 * A base line that the local text has since written with an identifier
 * takes that one, so the merge keeps it.
 */
export function readMergeTexts(key: string, base: string | null, local: string, server: string): MergeTexts {
  const written = new Set<string>();
  const texts = [base ?? '', local, server].map((text) => parseTodoFile(text, key));
  for (const list of texts) for (const t of list) if (writesId(t.raw, t.id)) written.add(t.id);
  const fresh = new Set<string>();
  const [was, mine, theirs] = texts.map((list) =>
    list.map((t) => {
      if (writesId(t.raw, t.id)) return t;
      let id: string;
      do id = makeTaskId();
      while (written.has(id) || fresh.has(id) || heldAs.has(id));
      fresh.add(id);
      return { ...t, id };
    }),
  );
  matchWith(was, mine, fresh);
  matchWith(was.length > 0 ? was : mine, theirs, fresh);
  return { was, mine, theirs };
}

/**
 * Gives each line of `file` that matches a task of `past` that task's
 * identifier; a task of `past` whose identifier was made for this merge takes
 * a matching line's written one instead (and `made` forgets it).
 */
function matchWith(past: Task[], file: Task[], made: Set<string>): void {
  const index = new Map<string, number>();
  past.forEach((t, i) => {
    if (!index.has(t.id)) index.set(t.id, i);
  });
  const used = new Set<number>();
  const match = new Map<number, number>();
  file.forEach((f, j) => {
    const i = index.get(f.id);
    if (i !== undefined && !used.has(i)) {
      match.set(j, i);
      used.add(i);
    }
  });
  const queues = new Map<string, number[]>();
  past.forEach((t, i) => {
    if (used.has(i)) return;
    const k = lineText(t);
    const q = queues.get(k);
    if (q) q.push(i);
    else queues.set(k, [i]);
  });
  file.forEach((f, j) => {
    if (match.has(j)) return;
    const i = queues.get(lineText(f))?.shift();
    if (i !== undefined) match.set(j, i);
  });
  const taken = new Set(past.map((t) => t.id));
  for (const [j, i] of match) {
    const f = file[j];
    const p = past[i];
    if (f.id === p.id) continue;
    if (made.has(p.id) && !made.has(f.id) && !taken.has(f.id)) {
      made.delete(p.id);
      taken.add(f.id);
      past[i] = { ...p, id: f.id };
    } else {
      file[j] = { ...f, id: p.id };
    }
  }
}
