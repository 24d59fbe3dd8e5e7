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

const PLUS = 43;
const AT = 64;
const COLON = 58;

// Whether every word of the task reads back as itself alone, so that the
// words can be written as they are, in the plain order: the description
// holds no "+", "@" or ":"; a project name no white space, "@" or ":"; a
// context name no white space, "+" or ":"; each tag has a key of ASCII
// letters that the reader leaves in the tags and a value without white
// space, "+" or "@"; and rec, t, mod and id values hold none of these
// either. (The word search below would find this same order.)
function isPlain(task: Task, description: string): boolean {
  if (description.includes('+') || description.includes('@') || description.includes(':')) return false;
  const { projects, contexts } = task;
  for (let i = 0; i < projects.length; i++) if (holds(projects[i], AT, COLON)) return false;
  for (let i = 0; i < contexts.length; i++) if (holds(contexts[i], PLUS, COLON)) return false;
  for (const key of Object.keys(task.tags)) {
    if (key.length === 0 || reservedKey(key, 0, key.length)) return false;
    for (let i = 0; i < key.length; i++) {
      const c = key.charCodeAt(i);
      if (!((c >= 97 && c <= 122) || (c >= 65 && c <= 90))) return false;
    }
    if (holds(task.tags[key], PLUS, AT)) return false;
  }
  return !(
    (task.rec && holds(task.rec, PLUS, AT)) ||
    (task.threshold && holds(task.threshold, PLUS, AT)) ||
    (task.mod && holds(task.mod, PLUS, AT)) ||
    (task.id && holds(task.id, PLUS, AT))
  );
}

const RISKY_NAME = /[+@:]/;
const RISKY_VALUE = /[+@]/;

function isRisky(task: Task, projects: readonly string[], contexts: readonly string[]): boolean {
  for (const p of projects) if (RISKY_NAME.test(p)) return true;
  for (const c of contexts) if (RISKY_NAME.test(c)) return true;
  for (const k in task.tags) if (RISKY_VALUE.test(task.tags[k])) return true;
  return false;
}

// Could the reader take more head items from the start of the text than
// the head written before it?
// (The head is looked at first: reading a character of the text would
// flatten it when it is built of pieces.)
function headMayTakeMore(task: Task, text: string): boolean {
  if (task.completed ? task.completionDate && task.priority && task.creationDate : task.creationDate) return false;
  const c = text.charCodeAt(0);
  return (c >= 48 && c <= 57) || c === 40 || c === 120; // digit, "(", "x"
}

const RESERVED = new Set(['rec', 't', 'mod', 'id', 'del']);

interface WordYield {
  projects: string[];
  contexts: string[];
  pairs: Array<[string, string]>;
}

// Every project, context and key:value word the reader finds in `text`, in
// order and with repeats: per white-space separated run, the rest of the run
// from its first "+", from its first "@" and from the first letters followed
// by ":" and more (as the reader's patterns match).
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
    scanWord(text, i, n, marks);
    const { plus, at, kv, colon } = marks;
    i = marks.end;
    if (plus >= 0 && plus + 1 < i) projects.push(text.slice(plus + 1, i));
    if (at >= 0 && at + 1 < i) contexts.push(text.slice(at + 1, i));
    if (kv >= 0) pairs.push([text.slice(kv, colon), text.slice(colon + 1, i)]);
  }
  return { projects, contexts, pairs };
}

/**
 * Project, context and tag words for a task whose names or tag values hold
 * "+", "@" or ":". The reader finds words inside words ("cc:+p" is also the
 * project "p", "+k:v" also the tag k), so the words are ordered, and those
 * that other words already yield left out, such that the line reads back as
 * the same task. Null when no such order is found.
 */
function orderTaskWords(task: Task, description: string): string[] | null {
  const P = task.projects;
  const C = task.contexts;
  // Every key:value the line must read as: the tags, then the task's own fields.
  const T: Record<string, string> = {};
  for (const k of Object.keys(task.tags)) {
    if (RESERVED.has(k)) return null;
    T[k] = task.tags[k];
  }
  if (task.rec) T.rec = task.rec;
  if (task.threshold) T.t = task.threshold;
  if (task.mod) T.mod = task.mod;
  if (task.del) T.del = '1';
  if (task.id) T.id = task.id;
  const keys = Object.keys(T);
  if (P.length > 12 || C.length > 12 || keys.length > 10) return null;
  const full = (1 << keys.length) - 1;
  type State = [number, number, number];
  // Reads one word in state [projects met, contexts met, tags right]; null
  // when it yields a name out of turn or a key the task does not hold.
  const apply = (y: WordYield, [i, j, right]: State): State | null => {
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
      right = T[k] === v ? right | (1 << at) : right & ~(1 << at);
    }
    return [i, j, right];
  };
  const start = apply(wordYield(description), [0, 0, 0]);
  if (!start) return null;
  const failed = new Set<number>();
  // A word can undo what an earlier one got right ("x:1" after "+x:2"), so
  // states already on the path are not entered again.
  const onPath = new Set<number>();
  const stateKey = ([i, j, right]: State) => (i * 13 + j) * 1024 + right;
  const solve = (st: State): string[] | null => {
    const [i, j, right] = st;
    if (i === P.length && j === C.length && right === full) return [];
    const key = stateKey(st);
    if (failed.has(key) || onPath.has(key)) return null;
    const tries: string[] = [];
    if (i < P.length) tries.push('+' + P[i]);
    if (j < C.length) tries.push('@' + C[j]);
    keys.forEach((k, at) => {
      if (!(right & (1 << at))) tries.push(`${k}:${T[k]}`);
    });
    onPath.add(key);
    for (const word of tries) {
      const next = apply(wordYield(word), st);
      if (!next || stateKey(next) === key) continue;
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
  return solve(start);
}

const hasLineBreak = (s: string | null) => s !== null && HAS_LINE_BREAK.test(s);

// The line of a task whose words all read back as themselves (isPlain): the
// same line as the general writer below, built without its word bookkeeping.
function plainLine(task: Task, description: string): string {
  let head = '';
  if (task.completed) {
    head = 'x';
    if (task.completionDate) head += ' ' + task.completionDate;
  }
  if (task.priority) head = head === '' ? `(${task.priority})` : `${head} (${task.priority})`;
  if (task.creationDate) head = head === '' ? task.creationDate : head + ' ' + task.creationDate;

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
  if (headMayTakeMore(task, text) && line.length - readHead(line, 0, line.length).at !== text.length) {
    // The description begins with what the reader would take for a date or a
    // priority once a word follows it: write the words first.
    text = join(words, description);
    line = head === '' ? text : head + ' ' + text;
  }
  const breaks =
    hasLineBreak(task.completionDate) || hasLineBreak(task.priority) || hasLineBreak(task.creationDate);
  return breaks ? line.replace(LINE_BREAKS, ' ') : line;
}

/** Writes one task as a line without a line end. */
export function serializeTask(task: Task): string {
  // A description never carries a line break: runs of white space become one
  // blank, as the reader makes them.
  const description = collapse(task.description);
  if (isPlain(task, description)) return plainLine(task, description);

  const head: string[] = [];
  if (task.completed) {
    head.push('x');
    if (task.completionDate) head.push(task.completionDate);
  }
  if (task.priority) head.push(`(${task.priority})`);
  if (task.creationDate) head.push(task.creationDate);

  const inDescription = description.includes('+') || description.includes('@') ? wordYield(description) : null;
  const descProjects = inDescription ? inDescription.projects : NONE;
  const descContexts = inDescription ? inDescription.contexts : NONE;
  const projects = descProjects.length ? task.projects.filter((p) => !descProjects.includes(p)) : task.projects;
  const contexts = descContexts.length ? task.contexts.filter((c) => !descContexts.includes(c)) : task.contexts;

  const ordered = isRisky(task, projects, contexts) ? orderTaskWords(task, description) : null;
  const seen = new Map<string, string>();
  let words: string[];
  if (ordered) {
    words = ordered;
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
  if (!task.del && seen.get('del') === '1') words.push('del:0');
  if (!ordered && task.id) words.push('id:' + task.id);

  const wordText = words.join(' ');
  let text = (description + ' ' + wordText).trim();
  let line = head.length ? head.join(' ') + ' ' + text : text;
  if (
    headMayTakeMore(task, text) &&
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

/** Writes a task file: one line per task, joined by LF, no final line end. */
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
  return pieces.join('\n');
}

