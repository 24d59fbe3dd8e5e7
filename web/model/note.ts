// The notes file: notes opened by a "[date time]" header, an optional
// "[# ... #]" meta line, then the text (its lines that would read as either
// escaped, see below); notes separated by one empty line, a line end at the
// end of the file.

import { makeModTimestamp } from './dates';
import { CONTEXT_WORD, PROJECT_WORD, needsWordOrder, orderWords, wordNames } from './words';

export interface Note {
  id: string;
  raw: string;
  timestamp: string;
  content: string;
  projects: string[];
  contexts: string[];
  tags: Record<string, string>;
  mod: string;
  del: boolean;
}

const HEADER = /^\[\d{4}-\d{2}-\d{2}(?:\s+\d{2}:\d{2})?\]/;
const HEADER_CAPTURE = /^\[(\d{4}-\d{2}-\d{2}(?:\s+\d{2}:\d{2})?)\]/;
const META_LINE = /^\[#([^#]*)#\]$/;
const TRAILING_META = /\[#([^#]*)#\]$/;
const META_ID = /(?:^|\s)id=(\S+)/;
const META_MOD = /(?:^|\s)mod=(\S+)/;
const META_DEL = /\bdel=1\b/;

const pad2 = (n: number) => String(n).padStart(2, '0');

// The current local time as a note header: 2024-05-02 09:10.
function headerStamp(): string {
  const d = new Date();
  return (
    `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}` +
    ` ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
  );
}

const newId = () => crypto.randomUUID();

/** True when the text between "[#" and "#]" holds at least one meta item. */
export function isNoteMetaPayload(text: string): boolean {
  if (text.trim() === '') return false;
  return /\+\S+/.test(text) || /@\S+/.test(text) || /\bid=\S+/.test(text) || /\bmod=\S+/.test(text) || META_DEL.test(text);
}

// Escape of note text. A text line that, with any backslashes in front of it
// removed, would read as a header ("[2024-05-01 10:00] ...") or as a meta
// line ("[# ... #]" holding a meta item) is written with one more "\" in
// front; the reader takes one "\" off every text line of that form. So any
// text reads back as itself, and a file without such lines is written as it
// always was.
const BACKSLASH = 0x5c;
const BRACKET = 0x5b;

// Whether `line`, from `from` on, reads as a header or a meta line.
function readsAsMarkup(line: string, from: number): boolean {
  if (line.charCodeAt(from) !== BRACKET) return false;
  const rest = from === 0 ? line : line.slice(from);
  if (HEADER.test(rest)) return true;
  const m = META_LINE.exec(rest);
  return m !== null && isNoteMetaPayload(m[1].trim());
}

// Whether a text line is written escaped: backslashes, then a header or meta line.
function isEscapeForm(line: string): boolean {
  let i = 0;
  while (line.charCodeAt(i) === BACKSLASH) i++;
  return readsAsMarkup(line, i);
}

const hasEscapeCandidate = (text: string) => {
  const c = text.charCodeAt(0);
  return c === BRACKET || c === BACKSLASH || text.includes('\n[') || text.includes('\n\\');
};

/** The note text as written to the file: lines of the escape form get one more "\". */
function escapeNoteText(content: string): string {
  if (!hasEscapeCandidate(content)) return content;
  return content
    .split('\n')
    .map((l) => (isEscapeForm(l) ? '\\' + l : l))
    .join('\n');
}

// A text line as read from the file: the escape taken off.
const unescapeLine = (line: string) =>
  line.charCodeAt(0) === BACKSLASH && isEscapeForm(line) ? line.slice(1) : line;

/** A note as read from a file, with whether the file gave its id. */
export interface ReadNote {
  note: Note;
  storedId: boolean;
}

// Reads the lines of a note that follow its header.
function readNote(raw: string, timestamp: string, lines: string[]): ReadNote {
  const projects: string[] = [];
  const contexts: string[] = [];
  const content: string[] = [];
  let id: string | null = null;
  let mod: string | null = null;
  let del = false;
  let hadMeta = false;
  for (const line of lines) {
    const m = line.charCodeAt(0) === 0x5b ? META_LINE.exec(line) : null;
    const payload = m ? m[1].trim() : '';
    if (!m || !isNoteMetaPayload(payload)) {
      content.push(line);
      continue;
    }
    hadMeta = true;
    projects.push(...wordNames(payload, PROJECT_WORD));
    contexts.push(...wordNames(payload, CONTEXT_WORD));
    const im = META_ID.exec(payload);
    if (im) id = im[1];
    const mm = META_MOD.exec(payload);
    if (mm) mod = mm[1];
    if (META_DEL.test(payload)) del = true;
  }
  // Older files carry the tags at the end of the last text line (never at
  // the end of an escaped one).
  const last = content.length > 0 ? content[content.length - 1] : '';
  if (!hadMeta && last !== '' && !(last.charCodeAt(0) === BACKSLASH && isEscapeForm(last))) {
    const m = TRAILING_META.exec(last);
    if (m && isNoteMetaPayload(m[1].trim())) {
      const payload = m[1].trim();
      projects.push(...wordNames(payload, PROJECT_WORD));
      contexts.push(...wordNames(payload, CONTEXT_WORD));
      const cut = last.slice(0, m.index).trim();
      if (cut === '') content.pop();
      else content[content.length - 1] = cut;
    }
  }
  for (let i = 0; i < content.length; i++) content[i] = unescapeLine(content[i]);
  const note: Note = {
    id: id ?? newId(),
    raw,
    timestamp,
    content: content.join('\n'),
    projects,
    contexts,
    tags: {},
    // The header's white space (one blank as a rule) becomes "-": a stamp
    // must hold none, or the meta line would not read it back.
    mod: mod ?? timestamp.replace(/\s+/, '-'),
    del,
  };
  return { note, storedId: id !== null };
}

/**
 * Reads one note block whose first line is a header. Text after the header's
 * closing bracket becomes the first line of the note's text, so that it is
 * written back rather than lost.
 */
export function parseNoteBlock(block: string): Note {
  const raw = block.trim();
  return readBlock(raw, raw.split('\n')).note;
}

// Reads the trimmed lines of a block; `raw` is them joined by LF.
function readBlock(raw: string, lines: string[]): ReadNote {
  const m = HEADER_CAPTURE.exec(lines[0]);
  if (!m) return readNote(raw, '', lines);
  const after = lines[0].slice(m[0].length).trim();
  const following = lines.slice(1);
  if (after !== '') following.unshift(after);
  return readNote(raw, m[1], following);
}

// A header line followed on the same line by another header form holds two
// notes, as it would once the text after the first header is written on a
// line of its own: the line's headers are pushed one by one, then its rest.
function pushSplitLine(line: string, out: string[]): void {
  if (line.charCodeAt(0) === 0x5b && line.indexOf('[', 1) > 0) {
    for (let m = HEADER.exec(line); m; m = HEADER.exec(line)) {
      const after = line.slice(m[0].length).trim();
      if (!HEADER.test(after)) break;
      out.push(m[0]);
      line = after;
    }
  }
  out.push(line);
}

/** A notes file being read line by line (see `readNotesLines`). */
export interface NotesReading {
  text: string;
  /** Where the next line starts; -1 once every line is read. */
  pos: number;
  /** The lines read so far, header forms sharing a line split apart. */
  lines: string[];
  /** The line of the block being read: its header, or 0 for text before any. */
  start: number;
  /** Whether a header was met yet. */
  headed: boolean;
  notes: ReadNote[];
}

/** Starts reading a notes file: a leading byte-order mark is dropped. */
export function startNotesReading(text: string): NotesReading {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  // A file of white space alone holds no note.
  const empty = !/\S/.test(text);
  return { text, pos: empty ? -1 : 0, lines: [], start: 0, headed: false, notes: [] };
}

// Reads lines [from, to) as one block, trimmed like the block's text.
function flushBlock(r: NotesReading, from: number, to: number): void {
  const lines = r.lines;
  while (from < to && lines[from].trim() === '') from++;
  while (to > from && lines[to - 1].trim() === '') to--;
  if (from === to) return;
  const part = lines.slice(from, to);
  part[0] = part[0].trimStart();
  part[part.length - 1] = part[part.length - 1].trimEnd();
  const raw = part.join('\n');
  // Text before the first header is a note without a header.
  r.notes.push(r.headed ? readBlock(raw, part) : readNote(raw, '', part));
}

/**
 * Reads up to `count` more lines of the file, adding the notes whose blocks
 * they end; true once the whole file is read. A CR-LF line end reads as LF.
 */
export function readNotesLines(r: NotesReading, count: number): boolean {
  const { text, lines } = r;
  for (let n = 0; n < count && r.pos >= 0; n++) {
    const end = text.indexOf('\n', r.pos);
    let line = text.slice(r.pos, end < 0 ? text.length : end);
    if (end >= 0 && line.charCodeAt(line.length - 1) === 0x0d) line = line.slice(0, -1);
    r.pos = end < 0 ? -1 : end + 1;
    const first = lines.length;
    pushSplitLine(line, lines);
    for (let i = first; i < lines.length; i++) {
      if (lines[i].charCodeAt(0) !== 0x5b || !HEADER.test(lines[i])) continue;
      flushBlock(r, r.start, i);
      r.start = i;
      r.headed = true;
    }
  }
  if (r.pos >= 0) return false;
  if (lines.length > 0) {
    flushBlock(r, r.start, lines.length);
    // Read once: the text and lines are let go.
    r.lines = [];
    r.text = '';
  }
  return true;
}

/**
 * Reads a notes file. A leading byte-order mark is dropped and CR-LF line
 * ends read as LF. Text before the first header becomes a note of its own
 * with an empty timestamp (written back under the time of writing), so that
 * nothing of the file is lost when it is saved.
 */
export function parseNotesFile(text: string): Note[] {
  return readNotesFile(text).map((r) => r.note);
}

/** Reads a notes file as `parseNotesFile` does, telling for each note whether the file stored its id. */
export function readNotesFile(text: string): ReadNote[] {
  const reading = startNotesReading(text);
  readNotesLines(reading, Infinity);
  return reading.notes;
}

// A name in a meta line ends at white space and must not hold "#".
const metaName = (name: string) => name.replace(/\s+|#/g, '_');

/** Writes one note: header, meta line when there is anything to put in it, text. */
export function serializeNote(note: Note): string {
  const header = `[${note.timestamp || headerStamp()}]`;
  const fixed: string[] = [];
  if (note.id) fixed.push('id=' + note.id);
  if (note.mod) fixed.push('mod=' + note.mod);
  if (note.del) fixed.push('del=1');
  const contexts = note.contexts.filter((c) => c !== '').map(metaName);
  const projects = note.projects.filter((p) => p !== '').map(metaName);
  let items: string[] | null = null;
  if (needsWordOrder(projects, contexts, fixed)) {
    // Names or values holding "+" or "@" are read twice if written as they
    // are; order the words so that the lists read back unchanged.
    items = orderWords({ projects, contexts, fixed });
  }
  if (!items) items = [...fixed, ...contexts.map((c) => '@' + c), ...projects.map((p) => '+' + p)];
  const parts = [header];
  if (items.length > 0) parts.push(`[# ${items.join(' ')} #]`);
  parts.push(escapeNoteText(note.content));
  return parts.join('\n');
}

/** Writes a notes file: every note, joined by one empty line, with a final line end. */
export function serializeNotes(notes: Note[]): string {
  return notes.length === 0 ? '' : notes.map(serializeNote).join('\n\n') + '\n';
}

/**
 * Makes a new note from typed text. The text is kept whole, "[# ... #]" parts
 * included (the writer escapes lines that would read as markup); its "+" and
 * "@" words fill the lists.
 */
export function createNoteFromText(text = ''): Note {
  let content = text === '' ? 'Новая заметка' : text;
  if (content.includes('\r\n')) content = content.replace(/\r\n/g, '\n');
  const note: Note = {
    id: newId(),
    raw: '',
    timestamp: headerStamp(),
    content,
    projects: wordNames(content, PROJECT_WORD),
    contexts: wordNames(content, CONTEXT_WORD),
    tags: {},
    mod: makeModTimestamp(),
    del: false,
  };
  note.raw = serializeNote(note);
  return note;
}
