// The merge of one held list with its file in sync mode. Records are matched
// by identifier. With a base (what the file held after the last merge) the
// merge is three-way: a record only one side changed takes that side's
// version; only a record both sides changed is decided by the modification
// stamps, and then the losing version stays beside the winner as a record of
// its own. Tombstones travel in the file so other devices learn of deletions.

import { makeTaskId, serializeNote } from '../model';
import { newId, taskLine } from './lists';
import type { Note, Task } from './types';

export interface MergedLists {
  /** What the file will hold, tombstones included. */
  write: Task[];
  /** What the store will hold; it may still hold tombstones. */
  hold: Task[];
  /** Losing versions of records both sides changed, kept as records of their own (also in both lists). */
  kept: Task[];
}

/** What is known of both sides' common past. */
export interface MergeBase<T> {
  /** The records the file held after the last merge (or read), by id. */
  records?: ReadonlyMap<string, T>;
  /** Nothing in the held list was edited since it was last merged or read. */
  heldUnchanged?: boolean;
}

interface Rec {
  id: string;
  del: boolean;
  mod: string | null;
}

interface RecordKind<T extends Rec> {
  same(a: T, b: T): boolean;
  /** The parts of a record an edit can change, stamps and identifier aside. */
  parts(r: T): readonly unknown[];
  /** The losing version as a record of its own. */
  copy(loser: T, taken: Set<string>): T;
}

const stamp = (r: Rec) => r.mod ?? '';

/**
 * Which of the two versions of one record goes on, and whether the other is
 * kept beside it. Without the record's past the stamps decide and nothing is
 * kept, unless the held list is known to be unchanged: then the file wins.
 */
function decide<T extends Rec>(k: RecordKind<T>, held: T, file: T, base: MergeBase<T> | undefined) {
  if (held === file || k.same(held, file)) return { held: true, keep: false };
  const was = base?.records?.get(held.id);
  if (base) {
    const heldChanged = was ? was !== held && !k.same(was, held) : !base.heldUnchanged;
    const fileChanged = was ? was !== file && !k.same(was, file) : true;
    if (!heldChanged) return { held: false, keep: false };
    if (!fileChanged) return { held: true, keep: false };
  }
  const hs = stamp(held);
  const fs = stamp(file);
  // Equal stamps: a live record over a tombstone, otherwise the held one.
  const takeHeld = hs !== fs ? hs > fs : !(held.del && !file.del);
  // A losing deletion holds nothing to keep; nor does a losing version whose
  // every change since the base the winner already holds (both sides made it).
  const loser = takeHeld ? file : held;
  const winner = takeHeld ? held : file;
  return { held: takeHeld, keep: was !== undefined && !loser.del && holdsOwnChange(k, was, loser, winner) };
}

/** Whether the loser changed some part since the base to a value the winner lacks. */
function holdsOwnChange<T extends Rec>(k: RecordKind<T>, was: T, loser: T, winner: T): boolean {
  const w = k.parts(was);
  const l = k.parts(loser);
  const n = k.parts(winner);
  return l.some((x, i) => x !== w[i] && x !== n[i]);
}

/** Whether a held record the file no longer has was removed there while unchanged here. */
function removedInFile<T extends Rec>(k: RecordKind<T>, held: T, base: MergeBase<T> | undefined): boolean {
  const was = base?.records?.get(held.id);
  return was !== undefined && (was === held || k.same(was, held));
}

/** Whether no held record changed, none was added and none removed since the base. */
function intact<T extends Rec>(k: RecordKind<T>, held: readonly T[], base: MergeBase<T>): boolean {
  const records = base.records;
  if (!records) return base.heldUnchanged === true;
  if (held.length !== records.size) return false;
  return held.every((h) => {
    const was = records.get(h.id);
    return was !== undefined && (was === h || k.same(was, h));
  });
}

/**
 * Of two held records with one id (a move away and back before a run leaves a
 * tombstone and a live copy) the one to merge: the greater stamp, and on
 * equal stamps a live record over a tombstone; otherwise the later one.
 */
function prefer(a: Rec, b: Rec): boolean {
  const sa = stamp(a);
  const sb = stamp(b);
  if (sa !== sb) return sb > sa;
  if (a.del !== b.del) return !b.del;
  return true;
}

function indexHeld<T extends Rec>(held: readonly T[]): Map<string, T> {
  const twins = new Map<string, T>();
  for (const t of held) {
    const seen = twins.get(t.id);
    if (seen === undefined || prefer(seen, t)) twins.set(t.id, t);
  }
  return twins;
}

function takenIds(held: readonly Rec[], file: readonly Rec[]): Set<string> {
  const taken = new Set<string>();
  for (const r of held) taken.add(r.id);
  for (const r of file) taken.add(r.id);
  return taken;
}

const tagsText = (tags: Readonly<Record<string, string>>) => JSON.stringify(Object.entries(tags).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));

const TASKS: RecordKind<Task> = {
  same: (a, b) => taskLine(a) === taskLine(b),
  parts: (t) => [t.del, t.completed, t.completionDate, t.priority, t.creationDate, t.description, t.projects.join(' '), t.contexts.join(' '), tagsText(t.tags), t.rec, t.threshold],
  copy(loser, taken) {
    const first = makeTaskId();
    let id = first;
    for (let n = 2; taken.has(id); n++) id = `${first}-${n}`;
    taken.add(id);
    return { ...loser, id };
  },
};

const noteTexts = new WeakMap<Note, string>();
function noteText(n: Note): string {
  let text = noteTexts.get(n);
  if (text === undefined) {
    text = serializeNote(n);
    noteTexts.set(n, text);
  }
  return text;
}

const NOTES: RecordKind<Note> = {
  same: (a, b) => noteText(a) === noteText(b),
  parts: (n) => [n.del, n.timestamp, n.content, tagsText(n.tags)],
  copy: (loser) => ({ ...loser, id: newId() }),
};

const order = (t: Task) => (t.fileOrder === undefined ? -1 : t.fileOrder);

function byFileOrder(list: Task[]): Task[] {
  // Array.prototype.sort is stable.
  return list.sort((a, b) => order(a) - order(b));
}

/**
 * Merges the held list with the list read from the file. The base is given
 * only for a file that delivered content: an empty or unreadable file takes
 * every held task back.
 */
export function mergeTaskLists(held: readonly Task[], file: readonly Task[], base?: MergeBase<Task>): MergedLists {
  const twins = indexHeld(held);
  const inFile = new Set<string>();
  for (const f of file) inFile.add(f.id);
  const taken = base ? takenIds(held, file) : new Set<string>();

  const write: Task[] = [];
  const hold: Task[] = [];
  const kept: Task[] = [];
  for (const t of held) {
    // Of two held copies of one id only the one indexed goes on.
    if (!inFile.has(t.id) && twins.get(t.id) === t && !removedInFile(TASKS, t, base)) {
      write.push(t);
      hold.push(t);
    }
  }
  for (const f of file) {
    const twin = twins.get(f.id);
    if (twin === undefined) {
      write.push(f);
      if (!f.del) hold.push(f);
      continue;
    }
    const version = twin.fileOrder !== undefined && twin.fileOrder !== f.fileOrder ? { ...f, fileOrder: twin.fileOrder } : f;
    const v = decide(TASKS, twin, version, base);
    const winner = v.held ? twin : version;
    write.push(winner);
    if (v.held || !version.del) hold.push(winner);
    if (v.keep) {
      const loser = v.held ? version : twin;
      const copy = TASKS.copy({ ...loser, fileOrder: winner.fileOrder }, taken);
      write.push(copy);
      hold.push(copy);
      kept.push(copy);
    }
  }
  return { write: byFileOrder(write), hold: byFileOrder(hold), kept };
}

export interface MergedNotes {
  /** What the file will hold and the store keep, tombstones included. */
  list: Note[];
  /** Losing versions of notes both sides changed, kept as notes of their own (also in the list). */
  kept: Note[];
}

/**
 * Merges a held notes list with the notes read from its file: the held
 * order stays; a note only the file has comes after the note it follows
 * in the file.
 */
export function mergeNoteLists(held: readonly Note[], file: readonly Note[], base?: MergeBase<Note>): MergedNotes {
  // A held list untouched since the last merge takes the file as it is, its order included.
  if (base && intact(NOTES, held, base)) return { list: [...file], kept: [] };
  const twins = indexHeld(held);
  const taken = takenIds(held, file);
  const chosen = new Map<string, { note: Note; copy?: Note }>();
  // Notes only the file has, by the id of the common note they follow ("" for the top).
  const after = new Map<string, Note[]>();
  const kept: Note[] = [];
  let anchor = '';
  for (const f of file) {
    const twin = twins.get(f.id);
    if (twin === undefined) {
      const list = after.get(anchor) ?? [];
      list.push(f);
      after.set(anchor, list);
      continue;
    }
    anchor = f.id;
    const v = decide(NOTES, twin, f, base);
    const note = v.held ? twin : f;
    const copy = v.keep ? NOTES.copy(v.held ? f : twin, taken) : undefined;
    if (copy) kept.push(copy);
    chosen.set(f.id, { note, copy });
  }
  const list: Note[] = [...(after.get('') ?? [])];
  for (const h of held) {
    if (twins.get(h.id) !== h) continue;
    const c = chosen.get(h.id);
    if (c) {
      list.push(c.note);
      if (c.copy) list.push(c.copy);
      list.push(...(after.get(h.id) ?? []));
    } else if (!removedInFile(NOTES, h, base)) {
      list.push(h);
    }
  }
  return { list, kept };
}

/**
 * Carries edits made while a merge was awaiting the host into its result:
 * `before` is the list the merge started from, `now` the list held now.
 * Records added meanwhile go first; edited ones replace their merged
 * version; removed ones leave it.
 */
export function rebase<T extends { id: string }>(before: readonly T[], now: readonly T[], merged: readonly T[]): T[] {
  const was = new Map<string, T>();
  for (const r of before) was.set(r.id, r);
  const present = new Set<string>();
  const changed = new Map<string, T>();
  for (const r of now) {
    present.add(r.id);
    if (was.get(r.id) !== r) changed.set(r.id, r);
  }
  const inMerged = new Set<string>();
  for (const r of merged) inMerged.add(r.id);
  const out: T[] = [];
  for (const r of changed.values()) if (!was.has(r.id) && !inMerged.has(r.id)) out.push(r);
  for (const r of merged) {
    if (was.has(r.id) && !present.has(r.id)) continue;
    out.push(changed.get(r.id) ?? r);
  }
  return out;
}
