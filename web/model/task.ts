// The todo.txt task line: reading, writing, stamps, identifiers and the
// recurrence step.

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

const WHITE_RUN = /\s+/g;
const LINE_BREAKS = /[\n\r\u2028\u2029]+/g;
const HAS_LINE_BREAK = /[\n\r\u2028\u2029]/;
const UNSAFE_IN_ID = /[\s+@]/;

interface Head {
  completed: boolean;
  priority: string | null;
  completionDate: string | null;
  creationDate: string | null;
  /** Where the rest of the line begins, its leading white space passed. */
  at: number;
}

const skipWhite = (s: string, i: number, end: number) => {
  while (i < end && isWhite(s.charCodeAt(i))) i++;
  return i;
};

// "(A)" and white space at `i`: the length of "(A)", else 0.
const priorityAt = (s: string, i: number, end: number) => {
  if (i + 3 >= end) return 0;
  const c = s.charCodeAt(i + 1);
  return s.charCodeAt(i) === 40 && c >= 65 && c <= 90 && s.charCodeAt(i + 2) === 41 && isWhite(s.charCodeAt(i + 3)) ? 3 : 0;
};

// "2024-05-01" and white space at `i` (the digits unchecked as a date).
const dateAt = (s: string, i: number, end: number) =>
  i + 10 < end &&
  isDigit(s.charCodeAt(i)) &&
  isDigit(s.charCodeAt(i + 1)) &&
  isDigit(s.charCodeAt(i + 2)) &&
  isDigit(s.charCodeAt(i + 3)) &&
  s.charCodeAt(i + 4) === 45 &&
  isDigit(s.charCodeAt(i + 5)) &&
  isDigit(s.charCodeAt(i + 6)) &&
  s.charCodeAt(i + 7) === 45 &&
  isDigit(s.charCodeAt(i + 8)) &&
  isDigit(s.charCodeAt(i + 9)) &&
  isWhite(s.charCodeAt(i + 10));

// The leading markers of the trimmed line src[start, end): "x ", priority
// and dates. Filled into one shared record, so reading a line allocates no
// record for them.
const head: Head = { completed: false, priority: null, completionDate: null, creationDate: null, at: 0 };

function readHead(src: string, start: number, end: number): Head {
  let at = start;
  let completed = false;
  let priority: string | null = null;
  let completionDate: string | null = null;
  let creationDate: string | null = null;
  if (start + 1 < end && src.charCodeAt(start) === 120 && src.charCodeAt(start + 1) === 32) {
    completed = true;
    at = skipWhite(src, start + 2, end);
  }
  if (priorityAt(src, at, end)) {
    priority = src[at + 1];
    at = skipWhite(src, at + 3, end);
  }
  if (dateAt(src, at, end)) {
    const date = src.slice(at, at + 10);
    at = skipWhite(src, at + 10, end);
    if (!completed) {
      creationDate = date;
    } else {
      completionDate = date;
      if (priority === null && priorityAt(src, at, end)) {
        priority = src[at + 1];
        at = skipWhite(src, at + 3, end);
      }
      if (dateAt(src, at, end)) {
        creationDate = src.slice(at, at + 10);
        at = skipWhite(src, at + 10, end);
      }
    }
  }
  head.completed = completed;
  head.priority = priority;
  head.completionDate = completionDate;
  head.creationDate = creationDate;
  head.at = at;
  return head;
}

const isDigit = (c: number) => c >= 48 && c <= 57;

// The white space of the patterns and of trimming (ECMAScript white space
// and line terminators).
function isWhite(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

// Runs of white space become one blank; the text is trimmed.
function collapse(s: string): string {
  let white = true;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (!isWhite(c)) white = false;
    else if (c !== 32 || white) return s.replace(WHITE_RUN, ' ').trim();
    else white = true;
  }
  return white && s.length > 0 ? s.trim() : s;
}

// Percent-encodes the characters that would break an "id:" word.
const encodeUnsafe = (s: string, unsafe: RegExp) =>
  unsafe.test(s) ? s.replace(new RegExp(unsafe.source, 'g'), (c) => encodeURIComponent(c)) : s;

const REC = 1;
const THRESHOLD = 2;
const MOD = 3;
const ID = 4;
const DEL = 5;

// Which of the keys the reader takes out of the tags is raw[from, to), or 0.
function reservedKey(raw: string, from: number, to: number): number {
  const a = raw.charCodeAt(from);
  switch (to - from) {
    case 1:
      return a === 116 ? THRESHOLD : 0; // t
    case 2:
      return a === 105 && raw.charCodeAt(from + 1) === 100 ? ID : 0; // id
    case 3: {
      const b = raw.charCodeAt(from + 1);
      const c = raw.charCodeAt(from + 2);
      if (a === 114 && b === 101 && c === 99) return REC; // rec
      if (a === 109 && b === 111 && c === 100) return MOD; // mod
      if (a === 100 && b === 101 && c === 108) return DEL; // del
      return 0;
    }
    default:
      return 0;
  }
}

// Where the reader's word patterns start in the white-space separated run
// that begins at `i`: the first "+", the first "@", and the first letters
// followed by ":" and more (with that ":"); -1 where there is none. Filled
// into one shared record so the reader allocates nothing per run.
const wordMarks = { end: 0, plus: -1, at: -1, kv: -1, colon: -1 };

function scanWord(src: string, i: number, n: number): void {
  let plus = -1;
  let at = -1;
  let kv = -1;
  let colon = -1;
  let letters = -1;
  for (; i < n; i++) {
    const c = src.charCodeAt(i);
    if ((c >= 97 && c <= 122) || (c >= 65 && c <= 90)) {
      if (letters < 0) letters = i;
      continue;
    }
    if (c <= 32 || c >= 0xa0 ? isWhite(c) : false) break;
    if (c === 58) {
      if (kv < 0 && letters >= 0 && i + 1 < n && !isWhite(src.charCodeAt(i + 1))) {
        kv = letters;
        colon = i;
      }
    } else if (c === 43) {
      if (plus < 0) plus = i;
    } else if (c === 64) {
      if (at < 0) at = i;
    }
    letters = -1;
  }
  wordMarks.end = i;
  wordMarks.plus = plus;
  wordMarks.at = at;
  wordMarks.kv = kv;
  wordMarks.colon = colon;
}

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

// Whether the line read last carried its own "id:" word.
let lastHadOwnId = false;

// A line without projects, contexts or tags shares these frozen empties (the
// store copies on write, and a change in place would throw).
const NO_NAMES: string[] = Object.freeze([]) as unknown as string[];
const NO_TAGS: Record<string, string> = Object.freeze({}) as Record<string, string>;

// Reads the line src[start, end), already trimmed. A null fallback leaves
// the id empty for the caller to fill in. A file order of -1 leaves
// `fileOrder` out.
function parseLine(
  src: string,
  start: number,
  end: number,
  fallbackId: string | null | undefined,
  today: string | undefined,
  fileOrder: number,
): Task {
  const raw = start === 0 && end === src.length ? src : src.slice(start, end);
  const { completed, priority, completionDate, creationDate, at: headEnd } = readHead(src, start, end);

  let projects = NO_NAMES;
  let contexts = NO_NAMES;
  let tags = NO_TAGS;
  let rec: string | null = null;
  let threshold: string | null = null;
  let mod: string | null = null;
  let ownId: string | null = null;
  let del = false;
  // One pass over the white-space separated runs of the rest. Each pattern
  // ("+" or "@" and the rest of the run; letters, ":" and the rest of the
  // run) matches at most once per run and always runs to the run's end, so
  // a run holds at most one word of each kind, starting at its first place
  // that fits. The description keeps what comes before the first of them in
  // each run: that drops the text of every word found at once, so a
  // key:value word whose value begins with "+" or "@" goes as a whole.
  // Kept pieces that stand one blank apart in the line are taken as one
  // slice of it.
  let description = '';
  let from = -1;
  let to = -1;
  const n = end;
  let i = headEnd;
  while (i < n) {
    while (i < n && isWhite(src.charCodeAt(i))) i++;
    if (i === n) break;
    const s = i;
    scanWord(src, i, n);
    const { plus, at, kv, colon } = wordMarks;
    const e = (i = wordMarks.end);
    let cut = e;
    if (plus >= 0 && plus + 1 < e) {
      cut = plus;
      const name = sliceShared(src, plus + 1, e);
      if (projects === NO_NAMES) projects = [name];
      else if (!projects.includes(name)) projects.push(name);
    }
    if (at >= 0 && at + 1 < e) {
      if (at < cut) cut = at;
      const name = sliceShared(src, at + 1, e);
      if (contexts === NO_NAMES) contexts = [name];
      else if (!contexts.includes(name)) contexts.push(name);
    }
    if (kv >= 0) {
      if (kv < cut) cut = kv;
      const value = src.slice(colon + 1, e);
      switch (reservedKey(src, kv, colon)) {
        case REC:
          rec = value;
          break;
        case THRESHOLD:
          threshold = value;
          break;
        case MOD:
          mod = value;
          break;
        case ID:
          ownId = value;
          break;
        case DEL:
          del = e - colon === 2 && src.charCodeAt(colon + 1) === 49;
          break;
        default:
          if (tags === NO_TAGS) tags = {};
          tags[sliceShared(src, kv, colon)] = value;
      }
    }
    if (cut > s) {
      if (from < 0) {
        from = s;
      } else if (s !== to + 1 || src.charCodeAt(to) !== 32) {
        description = description === '' ? src.slice(from, to) : description + ' ' + src.slice(from, to);
        from = s;
      }
      to = cut;
    }
  }
  if (from >= 0) description = description === '' ? src.slice(from, to) : description + ' ' + src.slice(from, to);

  let id: string;
  if (ownId !== null) id = ownId;
  else if (fallbackId === null) id = '';
  else if (fallbackId) id = encodeUnsafe(fallbackId, UNSAFE_IN_ID);
  else id = makeTaskId();

  const created = creationDate ?? (completed ? null : (today ?? utcToday()));
  lastHadOwnId = ownId !== null;
  if (fileOrder < 0) {
    return { id, raw, completed, priority, completionDate, creationDate: created, description, projects, contexts, tags, rec, threshold, mod, del };
  }
  return {
    id,
    raw,
    completed,
    priority,
    completionDate,
    creationDate: created,
    description,
    projects,
    contexts,
    tags,
    rec,
    threshold,
    mod,
    del,
    fileOrder,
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

// ---- writing ----------------------------------------------------------------

const NONE: string[] = [];

// The key:value words the reader would find in `text`, the last value winning.
function scanKeyValues(text: string, into: Map<string, string>): void {
  if (!text.includes(':')) return;
  for (const [k, v] of wordYield(text).pairs) into.set(k, v);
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

function isRisky(task: Task, projects: string[], contexts: string[]): boolean {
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
  const n = text.length;
  let i = 0;
  while (i < n) {
    while (i < n && isWhite(text.charCodeAt(i))) i++;
    if (i === n) break;
    scanWord(text, i, n);
    const { plus, at, kv, colon } = wordMarks;
    i = wordMarks.end;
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

// ---- task files -------------------------------------------------------------

const ENCODED_IN_KEY = /[\s+@%]/g;

/**
 * Reads a task file. Blank lines hold nothing; the i-th other line gets
 * `fileOrder` i and, without an "id:" word, the identifier "<file key>-<i>"
 * (in a key holding white space, "+" or "@", those and "%" percent-encoded).
 * Identifiers are unique within the file: a line repeating an earlier line's "id:" takes its
 * fallback instead, and a fallback already taken gets a "-1", "-2"... suffix.
 */
export function parseTodoFile(content: string, fileKey: string): Task[] {
  // A key holding white space, "+" or "@" has those and "%" percent-encoded;
  // any other key is used as it is.
  const key = UNSAFE_IN_ID.test(fileKey) ? fileKey.replace(ENCODED_IN_KEY, (c) => encodeURIComponent(c)) : fileKey;
  const today = utcToday();
  const tasks: Task[] = [];
  const prefix = key + '-';
  // Written identifiers in strictly ascending order are all distinct, which
  // spares the set of them unless one has the fallbacks' form.
  let ascending = true;
  let fallbackLike = false;
  let last = '';
  // The lines are read in place: their bounds are found in the content.
  for (let start = 0; start <= content.length; ) {
    let end = content.indexOf('\n', start);
    if (end < 0) end = content.length;
    const next = end + 1;
    while (start < end && isWhite(content.charCodeAt(start))) start++;
    while (end > start && isWhite(content.charCodeAt(end - 1))) end--;
    if (end > start) {
      const task = parseLine(content, start, end, null, today, tasks.length);
      tasks.push(task);
      if (lastHadOwnId) {
        const id = task.id;
        if (ascending && !(last < id)) ascending = false;
        last = id;
        if (!fallbackLike && id.startsWith(prefix)) fallbackLike = true;
      }
    }
    start = next;
  }
  if (ascending && !fallbackLike) {
    // No written id repeats or has the fallbacks' form: the fallbacks are all
    // unique.
    for (let i = 0; i < tasks.length; i++) if (tasks[i].id === '') tasks[i].id = prefix + i;
    return tasks;
  }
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
