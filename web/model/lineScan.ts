// What the task line reader and writer both look at: white space, the head
// of a line (completion, priority, dates) and the marks of the word patterns
// in a run of the line.

export const WHITE_RUN = /\s+/g;
export const LINE_BREAKS = /[\n\r\u2028\u2029]+/g;
export const HAS_LINE_BREAK = /[\n\r\u2028\u2029]/;
export const UNSAFE_IN_ID = /[\s+@]/;

export interface Head {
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
// and dates.
export function readHead(src: string, start: number, end: number): Head {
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
  return { completed, priority, completionDate, creationDate, at };
}

export const isDigit = (c: number) => c >= 48 && c <= 57;

// The white space of the patterns and of trimming (ECMAScript white space
// and line terminators).
export function isWhite(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

// Runs of white space become one blank; the text is trimmed.
export function collapse(s: string): string {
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
export const encodeUnsafe = (s: string, unsafe: RegExp) =>
  unsafe.test(s) ? s.replace(new RegExp(unsafe.source, 'g'), (c) => encodeURIComponent(c)) : s;

export const REC = 1;
export const THRESHOLD = 2;
export const MOD = 3;
export const ID = 4;
export const DEL = 5;

// Which of the keys the reader takes out of the tags is raw[from, to), or 0.
export function reservedKey(raw: string, from: number, to: number): number {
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

/** Where the reader's word patterns start in one white-space separated run. */
export interface WordMarks {
  /** The end of the run. */
  end: number;
  /** The first "+", the first "@", and the first letters followed by ":" and more (with that ":"); -1 where there is none. */
  plus: number;
  at: number;
  kv: number;
  colon: number;
}

export const newWordMarks = (): WordMarks => ({ end: 0, plus: -1, at: -1, kv: -1, colon: -1 });

// Fills `marks` for the run that begins at `i`; one record serves every run
// of a line, so the reader allocates nothing per run.
export function scanWord(src: string, i: number, n: number, marks: WordMarks): void {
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
  marks.end = i;
  marks.plus = plus;
  marks.at = at;
  marks.kv = kv;
  marks.colon = colon;
}
