// Which file format a kind of tab reads and writes: task tabs the todo.txt
// lines, notes tabs the notes file. The one place that decides it.

import { parseTodoFile, serializeNotes, serializeTodoFile } from '../model';
import { parseNotesKeepingIds } from './lists';
import type { Note, TabType, Task } from './types';

interface TabFormat<T> {
  /** A file's text as a list; `held` is the list kept for the file so far. */
  read(content: string, key: string, held: readonly T[] | undefined): T[];
  /** A list as the file's text, every record written (tombstones too). */
  write(list: readonly T[]): string;
}

export const TAB_FORMATS: { todo: TabFormat<Task>; notes: TabFormat<Note> } = {
  todo: {
    read: (content, key) => parseTodoFile(content, key),
    write: (list) => serializeTodoFile(list as Task[]),
  },
  notes: {
    read: (content, _key, held) => parseNotesKeepingIds(content, held),
    write: (list) => serializeNotes(list as Note[]),
  },
};

/** A kind named by a caller: anything but "todo" is a notes tab. */
export function tabKind(kind: string): TabType {
  return kind === 'todo' ? 'todo' : 'notes';
}

// The table's entry for a kind, its list type widened to either kind.
const formatOf = (kind: TabType) => TAB_FORMATS[kind] as TabFormat<Task | Note>;

export function readTabFile(
  kind: TabType,
  content: string,
  key: string,
  held: readonly (Task | Note)[] | undefined,
): Task[] | Note[] {
  return formatOf(kind).read(content, key, held) as Task[] | Note[];
}

export function tabFileContent(kind: TabType, list: readonly (Task | Note)[]): string {
  return formatOf(kind).write(list);
}
