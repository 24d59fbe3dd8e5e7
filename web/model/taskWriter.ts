// Writing task lines and task files.

import {
  HAS_LINE_BREAK,
  LINE_BREAKS,
  collapse,
  isWhite,
  newWordMarks,
  readHead,
  reservedKey,
  scanWord,
} from './lineScan';
import type { Task } from './task';


const NONE: string[] = [];

// The key:value words the reader would find in `text`, the last value winning.
function scanKeyValues(text: string, into: Map<string, string>): void {
  if (!text.includes(':')) return;
  for (const [k, v] of wordYield(text).pairs) into.set(k, v);
}

// Project, context and tag words in the plain order: projects, contexts,
// then tags. A tag is left out only when the text already holds a key:value
// word that reads as this very key and value.
function plainWords(
  task: Task,
  description: string,
  projects: readonly string[],
  contexts: readonly string[],
  seen: Map<string, string>,
): string[] {
  const words: string[] = [];
  for (const p of projects) words.push('+' + p);
  for (const c of contexts) words.push('@' + c);
  scanKeyValues(description, seen);
  for (const w of words) scanKeyValues(w, seen);
  for (const key of Object.keys(task.tags)) {
    const value = task.tags[key];
    if (seen.get(key) === value) continue;
    const word = `${key}:${value}`;
    words.push(word);
    scanKeyValues(word, seen);
  }
  return words;
}

// Whether `s` holds white space or one of the two given characters.
function holds(s: string, a: number, b: number): boolean {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c === a || c === b || isWhite(c)) return true;
  }
  return false;
}

const hasWhite = (s: string) => holds(s, -1, -1);

const PLUS = 43;
const AT = 64;
const COLON = 58;

// Whether a run of the (collapsed) description begins with "+" or "@" and
// has more after it: a project or context word.
function holdsNameWord(description: string): boolean {
  for (let i = 0; i + 1 < description.length; i++) {
    const c = description.charCodeAt(i);
    if ((c === PLUS || c === AT) && (i === 0 || description.charCodeAt(i - 1) === 32) && description.charCodeAt(i + 1) !== 32) {
      return true;
    }
  }
  return false;
}

// Whether every word of the task reads back as itself alone, so that the
// words can be written as they are, in the plain order: the description
// holds no ":" and no run beginning with "+" or "@"; a project or context
// name no white space or ":"; each tag has a key of ASCII letters that the
// reader leaves in the tags and a value without white space; and rec, t,
// mod and id values hold no white space either. (The word search below
// would find this same order.)
function isPlain(task: Task, description: string): boolean {
  if (description.includes(':') || holdsNameWord(description)) return false;
  const { projects, contexts } = task;
  for (let i = 0; i < projects.length; i++) if (holds(projects[i], COLON, COLON)) return false;
  for (let i = 0; i < contexts.length; i++) if (holds(contexts[i], COLON, COLON)) return false;
  for (const key of Object.keys(task.tags)) {
    if (key.length === 0 || reservedKey(key, 0, key.length)) return false;
    for (let i = 0; i < key.length; i++) {
      const c = key.charCodeAt(i);
      if (!((c >= 97 && c <= 122) || (c >= 65 && c <= 90))) return false;
    }
    if (hasWhite(task.tags[key])) return false;
  }
  return !(
    (task.rec && hasWhite(task.rec)) ||
    (task.threshold && hasWhite(task.threshold)) ||
    (task.mod && hasWhite(task.mod)) ||
    (task.id && hasWhite(task.id))
  );
}

// Whether a project or context name holds ":", so that its word also yields
// a key:value word.
function isRisky(projects: readonly string[], contexts: readonly string[]): boolean {
  for (const p of projects) if (p.includes(':')) return true;
  for (const c of contexts) if (c.includes(':')) return true;
  return false;
}

// Whether the names `found` (in line order, with repeats) are the first
// names of `list` in its order, so the words after them can follow.
function leadsWith(list: readonly string[], found: readonly string[]): boolean {
  let k = 0;
  for (const n of found) {
    const at = list.indexOf(n);
    if (at >= 0 && at < k) continue;
    if (list[k] !== n) return false;
    k++;
  }
  return true;
}

// Whether the words a description yields (a project or context word it
// holds, a key:value word inside a longer one such as "(due:soon)") come
// first in the task's lists, so the description can go first and the other
// words after it in the plain order.
function descriptionLeads(task: Task, found: WordYield): boolean {
  if (!leadsWith(task.projects, found.projects) || !leadsWith(task.contexts, found.contexts)) return false;
  const keys = Object.keys(task.tags);
  const pairs = found.pairs.map(([k]) => k);
  return !pairs.some((k) => RESERVED.has(k)) && leadsWith(keys, pairs);
}

// Could the reader take more head items from the start of the text than
// the head written before it (`created`: the creation date written)?
// (The head is looked at first: reading a character of the text would
// flatten it when it is built of pieces.)
function headMayTakeMore(task: Task, created: string | null, text: string): boolean {
  return !headIsFull(task, created) && mayStartHead(text.charCodeAt(0));
}

// Whether the head written holds every item the reader takes.
const headIsFull = (task: Task, created: string | null) =>
  task.completed ? !!(task.completionDate && task.priority && created) : !!created;

// A digit, "(" or "x": what a date, a priority or the completion mark begins with.
const mayStartHead = (c: number) => (c >= 48 && c <= 57) || c === 40 || c === 120;

const RESERVED = new Set(['rec', 't', 'mod', 'id', 'del']);

interface WordYield {
  projects: string[];
  contexts: string[];
  pairs: Array<[string, string]>;
}

// Every project, context and key:value word the reader finds in `text`, in
// order and with repeats: per white-space separated run, the run without its
// sign when it begins with "+" or "@" and has more, and the rest of the run
// from the first letters followed by ":" and more (as the reader finds them).
function wordYield(text: string): WordYield {
  const projects: string[] = [];
  const contexts: string[] = [];
  const pairs: Array<[string, string]> = [];
  const marks = newWordMarks();
  const n = text.length;
  let i = 0;
  while (i < n) {
    while (i < n && isWhite(text.charCodeAt(i))) i++;
    if (i === n) break;
    const s = i;
    scanWord(text, i, n, marks);
    const { plus, at, kv, colon } = marks;
    i = marks.end;
    if (plus === s && s + 1 < i) projects.push(text.slice(s + 1, i));
    else if (at === s && s + 1 < i) contexts.push(text.slice(s + 1, i));
    if (kv >= 0) pairs.push([text.slice(kv, colon), text.slice(colon + 1, i)]);
  }
  return { projects, contexts, pairs };
}

/** The words a search found, with the runs of the description among them, in line order. */
interface Ordered {
  items: string[];
  /** Whether the first item is a run of the description. */
  descriptionFirst: boolean;
  /** Where the first word (not a run) stands among the items, or -1. */
  firstWord: number;
  /** The words alone. */
  words: string[];
}

/**
 * Project, context and key:value words for a task whose names hold ":", or
 * whose description yields such words itself. The reader finds a key:value
 * word inside a longer one ("+k:v" is also the tag k, "x(due:1)" the tag
 * due), so the words and the description are ordered, and words that others
 * already yield left out, such that the line reads back as the same task. A name that the
 * description or a key:value word of the line yields is not written as a
 * word of its own where an order without it exists. The runs of the
 * description keep their order and go as early as they can; a word goes
 * between them only where the task's lists need it there. Null when no order
 * is found.
 */
function orderWords(task: Task, description: string): Ordered | null {
  // Without sparing, context words are tried first once: a context word may
  // yield a project the project words would otherwise write again.
  return (
    orderTaskWords(task, description, true, false) ??
    orderTaskWords(task, description, false, true) ??
    orderTaskWords(task, description, false, false)
  );
}

function orderTaskWords(task: Task, description: string, spare: boolean, contextsFirst: boolean): Ordered | null {
  const P = task.projects;
  const C = task.contexts;
  // Every key:value the line must read as: the tags, then the task's own fields.
  const T: Record<string, string> = {};
  for (const k of Object.keys(task.tags)) {
    if (RESERVED.has(k)) return null;
    T[k] = task.tags[k];
  }
  const tagCount = Object.keys(T).length;
  if (task.rec) T.rec = task.rec;
  if (task.threshold) T.t = task.threshold;
  if (task.mod) T.mod = task.mod;
  if (task.del) T.del = '1';
  if (task.id) T.id = task.id;
  const keys = Object.keys(T);
  if (P.length > 12 || C.length > 12 || keys.length > 10) return null;
  const full = (1 << keys.length) - 1;
  // [projects met, contexts met, keys right, tag keys met, description runs written]
  type State = [number, number, number, number, number];
  const runs = description === '' ? [] : description.split(' ');
  const R = runs.length;
  const runYields = runs.map(wordYield);
  // Reads one word in a state; null when it yields a name or a tag key out
  // of turn, or a key the task does not hold.
  const apply = (y: WordYield, [i, j, right, met, placed]: State): State | null => {
    for (const p of y.projects) {
      const at = P.indexOf(p);
      if (at >= 0 && at < i) continue;
      if (P[i] !== p) return null;
      i++;
    }
    for (const c of y.contexts) {
      const at = C.indexOf(c);
      if (at >= 0 && at < j) continue;
      if (C[j] !== c) return null;
      j++;
    }
    for (const [k, v] of y.pairs) {
      const at = keys.indexOf(k);
      if (at < 0) {
        // A stray "del:1" is undone by "del:0" at the end.
        if (k === 'del') continue;
        return null;
      }
      // Tags keep the order in which their keys first appear.
      if (at < tagCount && at >= met) {
        if (at !== met) return null;
        met++;
      }
      right = T[k] === v ? right | (1 << at) : right & ~(1 << at);
    }
    return [i, j, right, met, placed];
  };
  const inDescription = wordYield(description);
  // Names the description yields are not tried as words of their own.
  const sparedProjects = spare ? inDescription.projects : NONE;
  const sparedContexts = spare ? inDescription.contexts : NONE;
  const failed = new Set<number>();
  // A word can undo what an earlier one got right ("x:1" after "+x:2"), so
  // states already on the path are not entered again.
  const onPath = new Set<number>();
  const stateKey = ([i, j, right, met, placed]: State) => (((i * 13 + j) * 1024 + right) * 11 + met) * (R + 1) + placed;
  // The items from a state on; a number stands for that run of the description.
  const solve = (st: State): Array<string | number> | null => {
    const [i, j, right, , placed] = st;
    if (placed === R && i === P.length && j === C.length && right === full) return [];
    const key = stateKey(st);
    if (failed.has(key) || onPath.has(key)) return null;
    const tries: Array<string | number> = [];
    if (placed < R) tries.push(placed);
    if (j < C.length && contextsFirst) tries.push('@' + C[j]);
    if (i < P.length && !sparedProjects.includes(P[i])) tries.push('+' + P[i]);
    if (j < C.length && !contextsFirst && !sparedContexts.includes(C[j])) tries.push('@' + C[j]);
    keys.forEach((k, at) => {
      if (!(right & (1 << at))) tries.push(`${k}:${T[k]}`);
    });
    onPath.add(key);
    for (const word of tries) {
      const next = typeof word === 'number' ? apply(runYields[word], st) : apply(wordYield(word), st);
      if (!next) continue;
      if (typeof word === 'number') next[4] = word + 1;
      if (stateKey(next) === key) continue;
      const rest = solve(next);
      if (rest) {
        onPath.delete(key);
        return [word, ...rest];
      }
    }
    onPath.delete(key);
    failed.add(key);
    return null;
  };
  const found = solve([0, 0, 0, 0, 0]);
  if (!found) return null;
  return {
    items: found.map((w) => (typeof w === 'number' ? runs[w] : w)),
    descriptionFirst: typeof found[0] === 'number',
    firstWord: found.findIndex((w) => typeof w === 'string'),
    words: found.filter((w): w is string => typeof w === 'string'),
  };
}

const runCount = (description: string) => (description === '' ? 0 : description.split(' ').length);

const hasLineBreak = (s: string | null) => s !== null && HAS_LINE_BREAK.test(s);

// The line of a task whose words all read back as themselves (isPlain): the
// same line as the general writer below, built without its word bookkeeping.
function plainLine(task: Task, created: string | null, description: string): string {
  const head = headText(task, created);

  let words = '';
  const { projects, contexts } = task;
  for (let i = 0; i < projects.length; i++) words = words === '' ? '+' + projects[i] : words + ' +' + projects[i];
  for (let i = 0; i < contexts.length; i++) words = words === '' ? '@' + contexts[i] : words + ' @' + contexts[i];
  for (const key of Object.keys(task.tags)) {
    const word = key + ':' + task.tags[key];
    words = words === '' ? word : words + ' ' + word;
  }
  if (task.rec) words = words === '' ? 'rec:' + task.rec : words + ' rec:' + task.rec;
  if (task.threshold) words = words === '' ? 't:' + task.threshold : words + ' t:' + task.threshold;
  if (task.mod) words = words === '' ? 'mod:' + task.mod : words + ' mod:' + task.mod;
  if (task.del) words = words === '' ? 'del:1' : words + ' del:1';
  if (task.id) words = words === '' ? 'id:' + task.id : words + ' id:' + task.id;

  const join = (a: string, b: string) => (a === '' ? b : b === '' ? a : a + ' ' + b);
  let text = join(description, words);
  let line = head === '' ? text : head + ' ' + text;
  if (headMayTakeMore(task, created, text) && line.length - readHead(line, 0, line.length).at !== text.length) {
    // The description begins with what the reader would take for a date or a
    // priority once a word follows it: write the words first.
    text = join(words, description);
    line = head === '' ? text : head + ' ' + text;
  }
  const breaks =
    hasLineBreak(task.completionDate) || hasLineBreak(task.priority) || hasLineBreak(created);
  return breaks ? line.replace(LINE_BREAKS, ' ') : line;
}

/**
 * Writes one task as a line without a line end. A creation date the reader
 * gave a line that had none (`creationDateImplied`) is not written.
 */
export function serializeTask(task: Task): string {
  // A description never carries a line break: runs of white space become one
  // blank, as the reader makes them.
  const description = collapse(task.description);
  const created = task.creationDateImplied ? null : task.creationDate;
  const line = isPlain(task, description) ? plainLine(task, created, description) : wordsLine(task, created, description);
  const kept = headKept(task, created, line);
  if (kept !== null || created === task.creationDate) return kept ?? line;
  // Where nothing else keeps the text out of the head (a key written twice
  // holds the id as well), the date goes in after all: a false date is less
  // harm than a task read back as done or with another priority.
  return (isPlain(task, description) ? plainLine : wordsLine)(task, task.creationDate, description);
}

// The head items written, joined by blanks.
function headText(task: Task, created: string | null): string {
  let head = '';
  if (task.completed) {
    head = 'x';
    if (task.completionDate) head += ' ' + task.completionDate;
  }
  if (task.priority) head = head === '' ? `(${task.priority})` : `${head} (${task.priority})`;
  if (created) head = head === '' ? created : head + ' ' + created;
  return HAS_LINE_BREAK.test(head) ? head.replace(LINE_BREAKS, ' ') : head;
}

// A line whose text the reader would still take a head item from (a
// description that begins with "x ", a priority or a date, after a head
// without a creation date, where the words could not go first) gets its id
// word first (moved there, or added when a longer word holds the id), when
// every id the line holds is that same one: then nothing else the line
// reads as changes. Null when the id cannot go first.
function headKept(task: Task, created: string | null, line: string): string | null {
  if (headIsFull(task, created)) return line;
  const head = headText(task, created);
  const start = head === '' ? 0 : head.length + 1;
  if (!mayStartHead(line.charCodeAt(start)) || readHead(line, 0, line.length).at === start) return line;
  const text = line.slice(start);
  if (!task.id || wordYield(text).pairs.some(([k, v]) => k === 'id' && v !== task.id)) return null;
  const word = 'id:' + task.id;
  const runs = text.split(' ');
  const at = runs.indexOf(word);
  if (at >= 0) runs.splice(at, 1);
  runs.unshift(word);
  return head === '' ? runs.join(' ') : head + ' ' + runs.join(' ');
}

// The line of a task whose words need the general writer.
function wordsLine(task: Task, created: string | null, description: string): string {

  const head: string[] = [];
  if (task.completed) {
    head.push('x');
    if (task.completionDate) head.push(task.completionDate);
  }
  if (task.priority) head.push(`(${task.priority})`);
  if (created) head.push(created);

  const inDescription =
    description.includes('+') || description.includes('@') || description.includes(':') ? wordYield(description) : null;
  const descProjects = inDescription ? inDescription.projects : NONE;
  const descContexts = inDescription ? inDescription.contexts : NONE;
  const projects = descProjects.length ? task.projects.filter((p) => !descProjects.includes(p)) : task.projects;
  const contexts = descContexts.length ? task.contexts.filter((c) => !descContexts.includes(c)) : task.contexts;

  const yielding =
    inDescription !== null &&
    (inDescription.projects.length > 0 || inDescription.contexts.length > 0 || inDescription.pairs.length > 0);
  const ordered =
    isRisky(projects, contexts) || (yielding && !descriptionLeads(task, inDescription))
      ? orderWords(task, description)
      : null;
  const seen = new Map<string, string>();
  let words: string[];
  if (ordered) {
    words = ordered.words;
    scanKeyValues(description, seen);
    for (const w of words) scanKeyValues(w, seen);
  } else {
    words = plainWords(task, description, projects, contexts, seen);
  }
  if (!ordered) {
    if (task.rec) words.push('rec:' + task.rec);
    if (task.threshold) words.push('t:' + task.threshold);
    if (task.mod) words.push('mod:' + task.mod);
    if (task.del) words.push('del:1');
  }
  // A "del:1" inside another word would make the task a tombstone.
  if (!task.del && seen.get('del') === '1') (ordered ? ordered.items : words).push('del:0');
  if (!ordered && task.id) words.push('id:' + task.id);

  // Words placed among the runs of the description: the line as found.
  const interleaved =
    ordered !== null &&
    !(ordered.descriptionFirst && ordered.items.slice(0, runCount(description)).join(' ') === description);
  if (ordered && interleaved) {
    let text = ordered.items.join(' ');
    let line = head.length ? head.join(' ') + ' ' + text : text;
    const leading = ordered.firstWord > 0 ? wordYield(ordered.items.slice(0, ordered.firstWord).join(' ')) : null;
    if (
      leading !== null &&
      leading.projects.length + leading.contexts.length + leading.pairs.length === 0 &&
      headMayTakeMore(task, created, text) &&
      line.length - readHead(line, 0, line.length).at !== text.length
    ) {
      // A run that the reader would take for a date or a priority: the first
      // word goes before it (the runs before that word yield nothing).
      const items = [...ordered.items];
      items.unshift(...items.splice(ordered.firstWord, 1));
      text = items.join(' ');
      line = head.length ? head.join(' ') + ' ' + text : text;
    }
    return HAS_LINE_BREAK.test(line) ? line.replace(LINE_BREAKS, ' ') : line;
  }
  const wordText = (ordered ? ordered.items.slice(runCount(description)) : words).join(' ');
  let text = (description + ' ' + wordText).trim();
  let line = head.length ? head.join(' ') + ' ' + text : text;
  if (
    headMayTakeMore(task, created, text) &&
    line.length - readHead(line, 0, line.length).at !== text.length &&
    descProjects.length === 0 &&
    descContexts.length === 0 &&
    !/[a-zA-Z]:\S/.test(description)
  ) {
    // The description begins with what the reader would take for a date or a
    // priority once a word follows it: write the words first.
    text = (wordText + ' ' + description).trim();
    line = head.length ? head.join(' ') + ' ' + text : text;
  }
  return HAS_LINE_BREAK.test(line) ? line.replace(LINE_BREAKS, ' ') : line;
}

/**
 * Writes a task file: one line per task, each ended by LF (as other todo.txt
 * tools write them, so that a line appended to the file stays a line of its
 * own); the empty list is the empty text.
 */
export function serializeTodoFile(tasks: Task[]): string {
  // Lines are joined a few hundred at a time, so that each line is garbage
  // soon and only the joined pieces live on until the end.
  const pieces: string[] = [];
  const lines: string[] = [];
  for (const task of tasks) {
    lines.push(serializeTask(task));
    if (lines.length === 512) {
      pieces.push(lines.join('\n'));
      lines.length = 0;
    }
  }
  if (lines.length > 0) pieces.push(lines.join('\n'));
  return pieces.length === 0 ? '' : pieces.join('\n') + '\n';
}

