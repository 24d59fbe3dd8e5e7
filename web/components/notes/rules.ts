// Pure rules of the notes panel: search, tag suggestions, fonts and the
// entries of a card's menu.

import type { Note, NoteLists, PanelTab } from '../../store';
import { messages } from '../../store/messages';

// The fields a query is looked in, lower-cased and joined by a character a
// typed query does not hold, so one `includes` over the joined text answers
// "one of the fields holds it". Per record: records are never changed in
// place, so the cache stays true.
const SEP = '\u0000';
const haystacks = new WeakMap<Note, string>();

function haystackOf(note: Note): string {
  let h = haystacks.get(note);
  if (h === undefined) {
    h = [note.timestamp, note.content, ...note.projects, ...note.contexts].join(SEP).toLowerCase();
    haystacks.set(note, h);
  }
  return h;
}

// The texts of a whole list, in its order, kept per list: a search reads one
// array instead of looking every note up. The texts of the list made last
// give those of the next one where only a few notes in one place differ (a
// note added, edited or removed), without a lookup per note.
const listHaystacks = new WeakMap<readonly Note[], string[]>();
let lastList: { notes: readonly Note[]; hay: string[] } | null = null;
// Notes that may differ, old and new together, for the last list's texts to be reused.
const FEW = 64;

function haystacksOf(notes: readonly Note[]): string[] {
  let h = listHaystacks.get(notes);
  if (!h) {
    h = fromLast(notes) ?? notes.map(haystackOf);
    listHaystacks.set(notes, h);
  }
  lastList = { notes, hay: h };
  return h;
}

function fromLast(notes: readonly Note[]): string[] | null {
  if (!lastList) return null;
  const { notes: old, hay } = lastList;
  const most = Math.min(old.length, notes.length);
  let head = 0;
  while (head < most && old[head] === notes[head]) head++;
  let tail = 0;
  while (tail < most - head && old[old.length - 1 - tail] === notes[notes.length - 1 - tail]) tail++;
  if (old.length - head - tail + (notes.length - head - tail) > FEW) return null;
  const out = hay.slice(0, head);
  for (let i = head; i < notes.length - tail; i++) out.push(haystackOf(notes[i]));
  for (let i = old.length - tail; i < old.length; i++) out.push(hay[i]);
  return out;
}

/** The notes of `notes` (with their texts `hay`) that hold the query, in order. */
function pick(notes: readonly Note[], hay: readonly string[], query: string): { shown: Note[]; hay: string[] } {
  const shown: Note[] = [];
  const kept: string[] = [];
  if (query.includes(SEP)) {
    // A query holding the separator could match across fields: field by field.
    notes.forEach((n, i) => {
      if ([n.timestamp, n.content, ...n.projects, ...n.contexts].some((f) => f.toLowerCase().includes(query))) {
        shown.push(n);
        kept.push(hay[i]);
      }
    });
  } else {
    for (let i = 0; i < notes.length; i++) {
      if (hay[i].includes(query)) {
        shown.push(notes[i]);
        kept.push(hay[i]);
      }
    }
  }
  return { shown, hay: kept };
}

/** The live notes of a list, in stored order. */
export function liveNotes(list: readonly Note[] | undefined): Note[] {
  if (!list) return [];
  return list.some((n) => n.del) ? list.filter((n) => !n.del) : (list as Note[]);
}

/** A search's query: the search text trimmed and lower-cased; "" shows every note. */
const searchQuery = (search: string): string => search.trim().toLowerCase();

export interface NoteSearch {
  notes: Note[];
  query: string;
  shown: Note[];
  /** The texts of the shown notes, in their order; null while every note shows. */
  hay: string[] | null;
}

/**
 * The notes a search shows: all of them for a query of blanks, else those
 * whose timestamp, content or a tag name holds the query, case-insensitive.
 * Given the last search of the same notes, a query that holds the last one
 * (a key typed at the end or in the middle) looks only through the notes
 * shown already, as no other note can hold it.
 */
export function searchNotes(notes: Note[], search: string, last: NoteSearch | null = null): NoteSearch {
  const query = searchQuery(search);
  if (last && last.notes === notes && last.query === query) return last;
  if (query === '') return { notes, query, shown: notes, hay: null };
  const narrow = last && last.notes === notes && last.hay !== null && query.includes(last.query);
  const found = narrow ? pick(last.shown, last.hay!, query) : pick(notes, haystacksOf(notes), query);
  return { notes, query, ...found };
}

/** The notes a search shows (`searchNotes` without a last search). */
export const filterNotes = (notes: Note[], search: string): Note[] => searchNotes(notes, search).shown;

const byCode = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The distinct project and context names of every live note of every list. */
export function collectNoteTags(lists: NoteLists): { projects: string[]; contexts: string[] } {
  const projects = new Set<string>();
  const contexts = new Set<string>();
  for (const list of Object.values(lists)) {
    if (!list) continue;
    for (const n of list) {
      if (n.del) continue;
      for (const p of n.projects) projects.add(p);
      for (const c of n.contexts) contexts.add(c);
    }
  }
  return { projects: [...projects].sort(byCode), contexts: [...contexts].sort(byCode) };
}

/** The note font and the meta font, in pixels, from the font-size setting. */
export function noteFonts(fontSize: number | undefined): { note: number; meta: number } {
  const f = fontSize || 13;
  return { note: f, meta: Math.max(f - 2, 9) };
}

export type NoteMenuEntry =
  | { kind: 'toTasks' }
  | { kind: 'sort' }
  | { kind: 'separator' }
  | { kind: 'heading'; text: string }
  | { kind: 'noteTab'; tabId: string; label: string }
  | { kind: 'taskTab'; tabId: string; label: string };

export const tabLabel = (t: PanelTab) => (t.isModified ? '* ' : '') + t.title;

/** The entries of a card's menu for the open tabs of both sides. */
export function noteMenuEntries(leftTabs: PanelTab[], rightTabs: PanelTab[]): NoteMenuEntry[] {
  const entries: NoteMenuEntry[] = [{ kind: 'toTasks' }, { kind: 'separator' }, { kind: 'sort' }];
  if (rightTabs.length > 1) {
    entries.push({ kind: 'separator' }, { kind: 'heading', text: messages.tasks.notesTabsHeading });
    for (const t of rightTabs) entries.push({ kind: 'noteTab', tabId: t.id, label: tabLabel(t) });
  }
  if (leftTabs.length > 0) {
    entries.push({ kind: 'separator' }, { kind: 'heading', text: messages.tasks.taskTabsHeading });
    for (const t of leftTabs) entries.push({ kind: 'taskTab', tabId: t.id, label: tabLabel(t) });
  }
  return entries;
}
