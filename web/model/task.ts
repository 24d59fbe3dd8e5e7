// The todo.txt task line: reading, writing, stamps, identifiers and the
// recurrence step.

import { CONTEXT_WORD, PROJECT_WORD, wordNames } from './words';

export interface Task {
  id: string;
  raw: string;
  completed: boolean;
  priority: string | null;
  completionDate: string | null;
  creationDate: string | null;
  description: string;
  projects: string[];
  contexts: string[];
  tags: Record<string, string>;
  rec: string | null;
  threshold: string | null;
  mod: string | null;
  del: boolean;
  fileOrder?: number;
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const pad3 = (n: number) => String(n).padStart(3, '0');
const pad4 = (n: number) => String(n).padStart(4, '0');

/** The current local time as a modification stamp: 2024-05-02-09:10:11. */
export function makeModTimestamp(): string {
  const d = new Date();
  return (
    `${pad4(d.getFullYear())}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}` +
    `-${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`
  );
}

let lastTaskIdMs = 0;

/**
 * The current local time as 17 digits: year to milliseconds. Two calls in
 * the same millisecond would give two tasks one id, so a call that is not
 * past the previous id takes the millisecond after it (a clock set back by
 * more than a second is followed as it is).
 */
export function makeTaskId(): string {
  const now = Date.now();
  lastTaskIdMs = now <= lastTaskIdMs && lastTaskIdMs - now < 1000 ? lastTaskIdMs + 1 : now;
  const d = new Date(lastTaskIdMs);
  return (
    pad4(d.getFullYear()) +
    pad2(d.getMonth() + 1) +
    pad2(d.getDate()) +
    pad2(d.getHours()) +
    pad2(d.getMinutes()) +
    pad2(d.getSeconds()) +
    pad3(d.getMilliseconds())
  );
}

/** Today's date in UTC: 2024-05-02. */
export function utcToday(): string {
  const d = new Date();
  return `${pad4(d.getUTCFullYear())}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

// ---- recurrence -------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
function daysFromCivil(y: number, m: number, d: number): number {
  y -= m <= 2 ? 1 : 0;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(z: number): [number, number, number] {
  z += 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp + (mp < 10 ? 3 : -9);
  return [era * 400 + yoe + (m <= 2 ? 1 : 0), m, d];
}

const daysInMonth = (y: number, m: number) => daysFromCivil(m === 12 ? y + 1 : y, m === 12 ? 1 : m + 1, 1) - daysFromCivil(y, m, 1);

const RECURRENCE = /^(\d+)([dDwWmMyY])$/;
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * Moves a date by a recurrence interval such as 3d, 2w, 1m or 1y, on the
 * calendar alone. A day missing in the target month runs on into the next
 * (2024-01-31 plus 1m is 2024-03-02). An interval or date it cannot read,
 * or a result beyond year 9999, leaves the date unchanged.
 */
export function advanceByRecurrence(date: string, interval: string): string {
  const r = RECURRENCE.exec(interval);
  const dm = ISO_DATE.exec(date);
  if (!r || !dm) return date;
  const y = Number(dm[1]);
  const m = Number(dm[2]);
  const d = Number(dm[3]);
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return date;
  const n = Number(r[1]);
  if (n === 0) return date;
  let days: number;
  switch (r[2].toLowerCase()) {
    case 'd':
      days = daysFromCivil(y, m, d) + n;
      break;
    case 'w':
      days = daysFromCivil(y, m, d) + 7 * n;
      break;
    default: {
      const months = y * 12 + (m - 1) + (r[2].toLowerCase() === 'm' ? n : 12 * n);
      if (!Number.isSafeInteger(months)) return date;
      days = daysFromCivil(Math.floor(months / 12), (months % 12) + 1, 1) + d - 1;
    }
  }
  if (!Number.isSafeInteger(days)) return date;
  const [ny, nm, nd] = civilFromDays(days);
  if (ny > 9999) return date;
  return `${pad4(ny)}-${pad2(nm)}-${pad2(nd)}`;
}

// ---- reading ----------------------------------------------------------------

const PRIORITY = /^\(([A-Z])\)\s+/;
const LEADING_DATE = /^(\d{4}-\d{2}-\d{2})\s+/;
const KEY_VALUE = /([a-zA-Z]+):(\S+)/g;
const WHITE_RUN = /\s+/g;
const LINE_BREAKS = /[\n\r\u2028\u2029]+/g;
const HAS_LINE_BREAK = /[\n\r\u2028\u2029]/;
const UNSAFE_IN_ID = /[\s+@]/;

interface Head {
  completed: boolean;
  priority: string | null;
  completionDate: string | null;
  creationDate: string | null;
  rest: string;
}

// The leading markers of a trimmed line: "x ", priority and dates.
function readHead(line: string): Head {
  let rest = line;
  let completed = false;
  let priority: string | null = null;
  let completionDate: string | null = null;
  let creationDate: string | null = null;
  if (rest.startsWith('x ')) {
    completed = true;
    rest = rest.slice(2).trim();
  }
  // The patterns are tried only where they can match: "(" or a digit first.
  let m = rest.charCodeAt(0) === 40 ? PRIORITY.exec(rest) : null;
  if (m) {
    priority = m[1];
    rest = rest.slice(m[0].length).trim();
  }
  m = isDigit(rest.charCodeAt(0)) ? LEADING_DATE.exec(rest) : null;
  if (m) {
    rest = rest.slice(m[0].length).trim();
    if (!completed) {
      creationDate = m[1];
    } else {
      completionDate = m[1];
      if (priority === null) {
        const p = PRIORITY.exec(rest);
        if (p) {
          priority = p[1];
          rest = rest.slice(p[0].length).trim();
        }
      }
      const c = LEADING_DATE.exec(rest);
      if (c) {
        creationDate = c[1];
        rest = rest.slice(c[0].length).trim();
      }
    }
  }
  return { completed, priority, completionDate, creationDate, rest };
}

const isDigit = (c: number) => c >= 48 && c <= 57;

const ODD_WHITE = /\s\s|[^\S ]/;
const collapse = (s: string) => (ODD_WHITE.test(s) ? s.replace(WHITE_RUN, ' ').trim() : s.trim());

// Percent-encodes the characters that would break an "id:" word.
const encodeUnsafe = (s: string, unsafe: RegExp) =>
  unsafe.test(s) ? s.replace(new RegExp(unsafe.source, 'g'), (c) => encodeURIComponent(c)) : s;

// Whether the line read last carried its own "id:" word.
let lastHadOwnId = false;

// A null fallback leaves the id empty for the caller to fill in.
function parseLine(line: string, fallbackId: string | null | undefined, today?: string): Task {
  const raw = line.trim();
  const head = readHead(raw);
  const rest = head.rest;

  const projects: string[] = [];
  const contexts: string[] = [];
  const tags: Record<string, string> = {};
  let rec: string | null = null;
  let threshold: string | null = null;
  let mod: string | null = null;
  let ownId: string | null = null;
  let delValue: string | null = null;
  let description: string;

  const hasPlus = rest.includes('+');
  const hasAt = rest.includes('@');
  const hasColon = rest.includes(':');
  if (!hasPlus && !hasAt && !hasColon) {
    description = collapse(rest);
  } else {
    // Every word is found in the whole rest, and the description drops the
    // text of all of them at once: a key:value word whose value begins with
    // "+" or "@" thus goes as a whole.
    const spans: number[] = [];
    let sorted = true;
    let m: RegExpExecArray | null;
    if (hasPlus) {
      PROJECT_WORD.lastIndex = 0;
      while ((m = PROJECT_WORD.exec(rest))) {
        spans.push(m.index, m.index + m[0].length);
        const name = m[0].slice(1);
        if (!projects.includes(name)) projects.push(name);
      }
    }
    if (hasAt) {
      CONTEXT_WORD.lastIndex = 0;
      const first = spans.length;
      while ((m = CONTEXT_WORD.exec(rest))) {
        if (first > 0 && spans.length === first && m.index < spans[first - 2]) sorted = false;
        spans.push(m.index, m.index + m[0].length);
        const name = m[0].slice(1);
        if (!contexts.includes(name)) contexts.push(name);
      }
    }
    if (hasColon) {
      KEY_VALUE.lastIndex = 0;
      const first = spans.length;
      while ((m = KEY_VALUE.exec(rest))) {
        if (first > 0 && spans.length === first && m.index < spans[first - 2]) sorted = false;
        spans.push(m.index, m.index + m[0].length);
        const key = m[1];
        const value = m[2];
        switch (key) {
          case 'rec':
            rec = value;
            break;
          case 't':
            threshold = value;
            break;
          case 'mod':
            mod = value;
            break;
          case 'id':
            ownId = value;
            break;
          case 'del':
            delValue = value;
            break;
          default:
            tags[key] = value;
        }
      }
    }
    if (spans.length === 0) {
      description = collapse(rest);
    } else {
      if (!sorted) sortSpans(spans);
      let out = '';
      let at = 0;
      for (let k = 0; k < spans.length; k += 2) {
        const s = spans[k];
        const e = spans[k + 1];
        if (s > at) out += rest.slice(at, s);
        if (e > at) at = e;
      }
      out += rest.slice(at);
      description = collapse(out);
    }
  }

  let id: string;
  if (ownId !== null) id = ownId;
  else if (fallbackId === null) id = '';
  else if (fallbackId) id = encodeUnsafe(fallbackId, UNSAFE_IN_ID);
  else id = makeTaskId();

  const task: Task = {
    id,
    raw,
    completed: head.completed,
    priority: head.priority,
    completionDate: head.completionDate,
    creationDate: head.creationDate ?? (head.completed ? null : (today ?? utcToday())),
    description,
    projects,
    contexts,
    tags,
    rec,
    threshold,
    mod,
    del: delValue === '1',
  };
  lastHadOwnId = ownId !== null;
  return task;
}

// Sorts [start, end] pairs by start (few pairs: insertion sort).
function sortSpans(spans: number[]): void {
  for (let i = 2; i < spans.length; i += 2) {
    const s = spans[i];
    const e = spans[i + 1];
    let j = i - 2;
    while (j >= 0 && spans[j] > s) {
      spans[j + 2] = spans[j];
      spans[j + 3] = spans[j + 1];
      j -= 2;
    }
    spans[j + 2] = s;
    spans[j + 3] = e;
  }
}

/**
 * Reads one todo.txt line. A line without an "id:" word takes the fallback
 * identifier (its white space, "+" and "@" percent-encoded so that the
 * written word reads back whole), or a new identifier when none is given.
 */
export function parseTaskLine(line: string, fallbackId?: string): Task {
  return parseLine(line, fallbackId);
}

// ---- writing ----------------------------------------------------------------

// The key:value words the reader would find in `text`, the last value winning.
function scanKeyValues(text: string, into: Map<string, string>): void {
  if (!text.includes(':')) return;
  KEY_VALUE.lastIndex = 0;
  for (let m = KEY_VALUE.exec(text); m; m = KEY_VALUE.exec(text)) into.set(m[1], m[2]);
}

// Project, context and tag words in the plain order: projects, contexts,
// then tags. A tag is left out only when the text already holds a key:value
// word that reads as this very key and value.
function plainWords(task: Task, description: string, projects: string[], contexts: string[], seen: Map<string, string>): string[] {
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

const RISKY_NAME = /[+@:]/;
const RISKY_VALUE = /[+@]/;

function isRisky(task: Task, projects: string[], contexts: string[]): boolean {
  for (const p of projects) if (RISKY_NAME.test(p)) return true;
  for (const c of contexts) if (RISKY_NAME.test(c)) return true;
  for (const k in task.tags) if (RISKY_VALUE.test(task.tags[k])) return true;
  return false;
}

// Could the reader take more head items from the start of the text than
// the head written before it?
function headMayTakeMore(task: Task, text: string): boolean {
  const c = text.charCodeAt(0);
  const likely = (c >= 48 && c <= 57) || c === 40 || c === 120; // digit, "(", "x"
  if (!likely) return false;
  return !(task.completed ? task.completionDate && task.priority && task.creationDate : task.creationDate);
}

const RESERVED = new Set(['rec', 't', 'mod', 'id', 'del']);

interface WordYield {
  projects: string[];
  contexts: string[];
  pairs: Array<[string, string]>;
}

function wordYield(word: string): WordYield {
  const pairs: Array<[string, string]> = [];
  if (word.includes(':')) {
    KEY_VALUE.lastIndex = 0;
    for (let m = KEY_VALUE.exec(word); m; m = KEY_VALUE.exec(word)) pairs.push([m[1], m[2]]);
  }
  return { projects: wordNames(word, PROJECT_WORD), contexts: wordNames(word, CONTEXT_WORD), pairs };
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
  const failed = new Set<string>();
  const solve = (st: State): string[] | null => {
    const [i, j, right] = st;
    if (i === P.length && j === C.length && right === full) return [];
    const key = st.join(',');
    if (failed.has(key)) return null;
    const tries: string[] = [];
    if (i < P.length) tries.push('+' + P[i]);
    if (j < C.length) tries.push('@' + C[j]);
    keys.forEach((k, at) => {
      if (!(right & (1 << at))) tries.push(`${k}:${T[k]}`);
    });
    for (const word of tries) {
      const next = apply(wordYield(word), st);
      if (!next || next.join(',') === key) continue;
      const rest = solve(next);
      if (rest) return [word, ...rest];
    }
    failed.add(key);
    return null;
  };
  return solve(start);
}

/** Writes one task as a line without a line end. */
export function serializeTask(task: Task): string {
  const head: string[] = [];
  if (task.completed) {
    head.push('x');
    if (task.completionDate) head.push(task.completionDate);
  }
  if (task.priority) head.push(`(${task.priority})`);
  if (task.creationDate) head.push(task.creationDate);

  // A description never carries a line break: runs of white space become one
  // blank, as the reader makes them.
  const description = collapse(task.description);
  const descProjects = description.includes('+') ? wordNames(description, PROJECT_WORD) : [];
  const descContexts = description.includes('@') ? wordNames(description, CONTEXT_WORD) : [];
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
  if (headMayTakeMore(task, text) && readHead(line).rest !== text && descProjects.length === 0 && descContexts.length === 0 && !/[a-zA-Z]:\S/.test(description)) {
    // The description begins with what the reader would take for a date or a
    // priority once a word follows it: write the words first.
    text = (wordText + ' ' + description).trim();
    line = head.length ? head.join(' ') + ' ' + text : text;
  }
  return HAS_LINE_BREAK.test(line) ? line.replace(LINE_BREAKS, ' ') : line;
}

// ---- task files -------------------------------------------------------------

const UNSAFE_IN_KEY = /[\s+@%]/;

/**
 * Reads a task file. Blank lines hold nothing; the i-th other line gets
 * `fileOrder` i and, without an "id:" word, the identifier "<file key>-<i>"
 * (white space, "+", "@" and "%" of the key percent-encoded). Identifiers are
 * unique within the file: a line repeating an earlier line's "id:" takes its
 * fallback instead, and a fallback already taken gets a "-1", "-2"... suffix.
 */
export function parseTodoFile(content: string, fileKey: string): Task[] {
  const key = encodeUnsafe(fileKey, UNSAFE_IN_KEY);
  const today = utcToday();
  const tasks: Task[] = [];
  const own: boolean[] = [];
  for (const line of content.split('\n')) {
    const trimmed = line.trim();
    if (trimmed === '') continue;
    const i = tasks.length;
    const task = parseLine(trimmed, null, today);
    task.fileOrder = i;
    tasks.push(task);
    own.push(lastHadOwnId);
  }
  // Written identifiers keep their first line; everything else must not
  // collide with them or with one another.
  const taken = new Set<string>();
  const keeps: boolean[] = tasks.map((t, i) => {
    if (!own[i] || taken.has(t.id)) return false;
    taken.add(t.id);
    return true;
  });
  tasks.forEach((t, i) => {
    if (keeps[i]) return;
    const base = `${key}-${i}`;
    let id = base;
    for (let n = 1; taken.has(id); n++) id = `${base}-${n}`;
    t.id = id;
    taken.add(id);
  });
  return tasks;
}

/** Writes a task file: one line per task, joined by LF, no final line end. */
export function serializeTodoFile(tasks: Task[]): string {
  return tasks.map(serializeTask).join('\n');
}
