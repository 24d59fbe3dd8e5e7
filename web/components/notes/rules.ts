// Pure rules of the notes panel: search, tag suggestions, fonts and the
// entries of a card's menu.

import type { Note, NoteLists, PanelTab } from '../../store';

// The lower-cased text a query is looked for in, per record: records are
// never changed in place, so the cache stays true.
const haystacks = new WeakMap<Note, string[]>();

function haystackOf(note: Note): string[] {
  let h = haystacks.get(note);
  if (!h) {
    h = [
      note.timestamp.toLowerCase(),
      note.content.toLowerCase(),
      ...note.projects.map((p) => p.toLowerCase()),
      ...note.contexts.map((c) => c.toLowerCase()),
    ];
    haystacks.set(note, h);
  }
  return h;
}

/** The live notes of a list, in stored order. */
export function liveNotes(list: readonly Note[] | undefined): Note[] {
  if (!list) return [];
  return list.some((n) => n.del) ? list.filter((n) => !n.del) : (list as Note[]);
}

/**
 * The notes a search shows: all of them for a query of blanks, else those
 * whose timestamp, content or a tag name holds the query, case-insensitive.
 */
export function filterNotes(notes: Note[], search: string): Note[] {
  const query = search.trim().toLowerCase();
  if (query === '') return notes;
  return notes.filter((n) => haystackOf(n).some((text) => text.includes(query)));
}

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
    entries.push({ kind: 'separator' }, { kind: 'heading', text: 'Вкладки заметок:' });
    for (const t of rightTabs) entries.push({ kind: 'noteTab', tabId: t.id, label: tabLabel(t) });
  }
  if (leftTabs.length > 0) {
    entries.push({ kind: 'separator' }, { kind: 'heading', text: 'Вкладки задач:' });
    for (const t of leftTabs) entries.push({ kind: 'taskTab', tabId: t.id, label: tabLabel(t) });
  }
  return entries;
}
