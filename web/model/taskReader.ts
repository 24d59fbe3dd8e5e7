// Reading task lines and task files.

import { makeTaskId, utcToday } from './dates';
import {
  DEL,
  ID,
  MOD,
  REC,
  THRESHOLD,
  UNSAFE_IN_ID,
  encodeUnsafe,
  isWhite,
  newWordMarks,
  readHead,
  reservedKey,
  scanWord,
} from './lineScan';
import type { Task } from './task';

// The names and keys read lately: a file repeats a few of them on many
// lines, and those share one string each rather than a copy per line. Only
// short ones are kept, which are copies and hold nothing else alive.
const RECENT = 16;
const recent: string[] = new Array<string>(RECENT).fill('');
let recentNext = 0;

// src.slice(from, to), as a string read lately where there is one.
function sliceShared(src: string, from: number, to: number): string {
  const len = to - from;
  if (len > 12) return src.slice(from, to);
  for (let k = 0; k < RECENT; k++) {
    const r = recent[k];
    if (r.length === len && src.startsWith(r, from)) return r;
  }
  const s = src.slice(from, to);
  recent[recentNext] = s;
  recentNext = (recentNext + 1) % RECENT;
  return s;
}

// A line without projects, contexts or tags shares these frozen empties (the
// store copies on write, and a change in place would throw).
const NO_NAMES: readonly string[] = Object.freeze([]);
const NO_TAGS: Readonly<Record<string, string>> = Object.freeze({});

// Reads the line src[start, end), already trimmed. A null fallback leaves
// the id empty for the caller to fill in. A file order of -1 leaves
// `fileOrder` out. `finals`, given on the second read of a line that repeats
// a key with another value, holds the value each key ends with: only a
// key:value word with that value leaves the description, so the others stay
// in the line when it is written.
function parseLine(
  src: string,
  start: number,
  end: number,
  fallbackId: string | null | undefined,
  today: string | undefined,
  fileOrder: number,
  finals?: Record<string, string>,
): Task {
  const raw = start === 0 && end === src.length ? src : src.slice(start, end);
  const { completed, priority, completionDate, creationDate, at: headEnd } = readHead(src, start, end);
  const marks = newWordMarks();

  let projects: string[] | null = null;
  let contexts: string[] | null = null;
  let tags: Record<string, string> | null = null;
  let rec: string | null = null;
  let threshold: string | null = null;
  let mod: string | null = null;
  let ownId: string | null = null;
  let del = false;
  let delValue: string | null = null;
  // A key met again with another value.
  let repeated = false;
  // One pass over the white-space separated runs of the rest. A run that
  // begins with "+" or "@" and has more after it is a project or context
  // word, as todo.txt tools read them: a sign inside a run ("me@home",
  // "C++", "a+b", "rec:+2w", a URL) is text. A key:value word (letters, ":"
  // and the rest of the run) matches at most once per run, at its first
  // place that fits, also inside a longer run; the description loses only
  // runs that are such a word as a whole, starting with the key. Kept runs
  // that stand one blank apart in the line are taken as one slice of it.
  let description = '';
  let from = -1;
  let to = -1;
  const n = end;
  let i = headEnd;
  while (i < n) {
    while (i < n && isWhite(src.charCodeAt(i))) i++;
    if (i === n) break;
    const s = i;
    scanWord(src, i, n, marks);
    const { plus, at, kv, colon } = marks;
    const e = (i = marks.end);
    let word = false;
    if (plus === s && s + 1 < e) {
      word = true;
      const name = sliceShared(src, s + 1, e);
      if (projects === null) projects = [name];
      else if (!projects.includes(name)) projects.push(name);
    } else if (at === s && s + 1 < e) {
      word = true;
      const name = sliceShared(src, s + 1, e);
      if (contexts === null) contexts = [name];
      else if (!contexts.includes(name)) contexts.push(name);
    }
    if (kv >= 0) {
      const value = src.slice(colon + 1, e);
      let key: string;
      switch (reservedKey(src, kv, colon)) {
        case REC:
          if (rec !== null && rec !== value) repeated = true;
          rec = value;
          key = 'rec';
          break;
        case THRESHOLD:
          if (threshold !== null && threshold !== value) repeated = true;
          threshold = value;
          key = 't';
          break;
        case MOD:
          if (mod !== null && mod !== value) repeated = true;
          mod = value;
          key = 'mod';
          break;
        case ID:
          if (ownId !== null && ownId !== value) repeated = true;
          ownId = value;
          key = 'id';
          break;
        case DEL:
          if (delValue !== null && delValue !== value) repeated = true;
          delValue = value;
          del = e - colon === 2 && src.charCodeAt(colon + 1) === 49;
          key = 'del';
          break;
        default: {
          key = sliceShared(src, kv, colon);
          if (tags === null) tags = {};
          // (An inherited name such as "constructor" only costs the second read.)
          const had = tags[key];
          if (had !== undefined && had !== value) repeated = true;
          tags[key] = value;
        }
      }
      if (kv === s && (finals === undefined || finals[key] === value)) word = true;
    }
    if (!word) {
      if (from < 0) {
        from = s;
      } else if (s !== to + 1 || src.charCodeAt(to) !== 32) {
        description = description === '' ? src.slice(from, to) : description + ' ' + src.slice(from, to);
        from = s;
      }
      to = e;
    }
  }
  if (from >= 0) description = description === '' ? src.slice(from, to) : description + ' ' + src.slice(from, to);
  if (repeated && finals === undefined) {
    // Read again knowing the value each key ends with.
    const last: Record<string, string> = Object.assign(Object.create(null), tags);
    if (rec !== null) last.rec = rec;
    if (threshold !== null) last.t = threshold;
    if (mod !== null) last.mod = mod;
    if (ownId !== null) last.id = ownId;
    if (delValue !== null) last.del = delValue;
    return parseLine(src, start, end, fallbackId, today, fileOrder, last);
  }

  let id: string;
  if (ownId !== null) id = ownId;
  else if (fallbackId === null) id = '';
  else if (fallbackId) id = encodeUnsafe(fallbackId, UNSAFE_IN_ID);
  else id = makeTaskId();

  const names = projects ?? NO_NAMES;
  const places = contexts ?? NO_NAMES;
  const keyed = tags ?? NO_TAGS;
  if (creationDate === null && !completed) {
    // An open task without a date shows today's; its line stays without one.
    const created = today ?? utcToday();
    if (fileOrder < 0) {
      return {
        id, raw, completed, priority, completionDate, creationDate: created, description,
        projects: names, contexts: places, tags: keyed, rec, threshold, mod, del, creationDateImplied: true,
      };
    }
    return {
      id, raw, completed, priority, completionDate, creationDate: created, description,
      projects: names, contexts: places, tags: keyed, rec, threshold, mod, del, fileOrder, creationDateImplied: true,
    };
  }
  if (fileOrder < 0) {
    return {
      id, raw, completed, priority, completionDate, creationDate, description,
      projects: names, contexts: places, tags: keyed, rec, threshold, mod, del,
    };
  }
  return {
    id, raw, completed, priority, completionDate, creationDate, description,
    projects: names, contexts: places, tags: keyed, rec, threshold, mod, del, fileOrder,
  };
}

/**
 * Reads one todo.txt line. A line without an "id:" word takes the fallback
 * identifier (its white space, "+" and "@" percent-encoded so that the
 * written word reads back whole), or a new identifier when none is given.
 */
export function parseTaskLine(line: string, fallbackId?: string): Task {
  const raw = line.trim();
  return parseLine(raw, 0, raw.length, fallbackId, undefined, -1);
}


const ENCODED_IN_KEY = /[\s+@%]/g;

/**
 * Reads a task file. Blank lines hold nothing; the i-th other line gets
 * `fileOrder` i and, without an "id:" word, the identifier "<file key>-<i>"
 * (in a key holding white space, "+" or "@", those and "%" percent-encoded).
 * Identifiers are unique within the file: a line repeating an earlier line's "id:" takes its
 * fallback instead, and a fallback already taken gets a "-1", "-2"... suffix.
 */
export function parseTodoFile(content: string, fileKey: string): Task[] {
  const reading = startTodoReading(content, fileKey);
  readTodoLines(reading, Infinity);
  return finishTodoReading(reading);
}

/** A task file read in steps (`readTodoLines`), to the same tasks as `parseTodoFile`. */
export interface TodoReading {
  readonly content: string;
  readonly prefix: string;
  readonly today: string;
  readonly tasks: Task[];
  /** Where the next line starts; past the end when every line is read. */
  at: number;
  ascending: boolean;
  fallbackLike: boolean;
  last: string;
}

export function startTodoReading(content: string, fileKey: string): TodoReading {
  // A key holding white space, "+" or "@" has those and "%" percent-encoded;
  // any other key is used as it is.
  const key = UNSAFE_IN_ID.test(fileKey) ? fileKey.replace(ENCODED_IN_KEY, (c) => encodeURIComponent(c)) : fileKey;
  // Written identifiers in strictly ascending order are all distinct, which
  // spares the set of them unless one has the fallbacks' form.
  return { content, prefix: key + '-', today: utcToday(), tasks: [], at: 0, ascending: true, fallbackLike: false, last: '' };
}

/** Reads up to `lines` further lines (blank ones included); true when the file is read to its end. */
export function readTodoLines(r: TodoReading, lines: number): boolean {
  const { content, prefix, today, tasks } = r;
  let start = r.at;
  // The lines are read in place: their bounds are found in the content.
  for (let n = 0; n < lines && start <= content.length; n++) {
    let end = content.indexOf('\n', start);
    if (end < 0) end = content.length;
    const next = end + 1;
    while (start < end && isWhite(content.charCodeAt(start))) start++;
    while (end > start && isWhite(content.charCodeAt(end - 1))) end--;
    if (end > start) {
      const task = parseLine(content, start, end, null, today, tasks.length);
      tasks.push(task);
      // Only a written id is set yet.
      if (task.id !== '') {
        const id = task.id;
        if (r.ascending && !(r.last < id)) r.ascending = false;
        r.last = id;
        if (!r.fallbackLike && id.startsWith(prefix)) r.fallbackLike = true;
      }
    }
    start = next;
  }
  r.at = start;
  return start > content.length;
}

/**
 * Gives the tasks from `from` to `to` of a reading whose lines are all read
 * their identifiers, where no written one repeats or has the fallbacks' form
 * (then the fallbacks are all unique); false, naming none, otherwise. Naming
 * every task so, in any steps, is `finishTodoReading`.
 */
export function nameTodoTasks(r: TodoReading, from: number, to: number): boolean {
  if (!r.ascending || r.fallbackLike) return false;
  const { prefix, tasks } = r;
  for (let i = from; i < to; i++) if (tasks[i].id === '') tasks[i].id = prefix + i;
  return true;
}

/** The tasks of a reading whose lines are all read, each with its identifier. */
export function finishTodoReading(r: TodoReading): Task[] {
  const { prefix, tasks, fallbackLike } = r;
  if (nameTodoTasks(r, 0, tasks.length)) return tasks;
  // Written identifiers keep their first line; everything else must not
  // collide with them or with one another. (Only a written id is not empty
  // yet.)
  const taken = new Set<string>();
  for (let i = 0; i < tasks.length; i++) {
    const t = tasks[i];
    if (t.id === '') continue;
    if (taken.has(t.id)) t.id = '';
    else taken.add(t.id);
  }
  for (let i = 0; i < tasks.length; i++) {
    const t = tasks[i];
    if (t.id !== '') continue;
    const base = prefix + i;
    if (!fallbackLike) {
      // No written id has the fallbacks' form: they are all unique.
      t.id = base;
      continue;
    }
    let id = base;
    for (let n = 1; taken.has(id); n++) id = `${base}-${n}`;
    t.id = id;
    taken.add(id);
  }
  return tasks;
}
