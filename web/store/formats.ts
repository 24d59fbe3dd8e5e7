// Which file format a kind of tab reads and writes: task tabs the todo.txt
// lines, notes tabs the notes file. The one place that decides it.

import { serializeNotes } from '../model';
import { joinTaskRead, readTaskFile, taskFileText, withReadIdentities } from './identity';
import { parseTodoFileSliced, readNotesFileSliced } from './slicedRead';
import { keepNoteIds, parseNotesKeepingIds } from './lists';
import type { Note, TabType, Task } from './types';

interface TabFormat<T> {
  /** A file's text as a list; `held` is the list kept for the file so far. */
  read(content: string, key: string, held: readonly T[] | undefined): T[];
  /** A list as the file's text, every record written (tombstones too). */
  write(list: readonly T[]): string;
}

export const TAB_FORMATS: { todo: TabFormat<Task>; notes: TabFormat<Note> } = {
  todo: {
    // The file's lines keep the identifiers of the held tasks they are.
    read: (content, key, held) => joinTaskRead(held, readTaskFile(content, key)),
    write: (list) => taskFileText(list),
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

/**
 * `readTabFile` that reads a large file in slices, so the page keeps
 * answering while it is read. A task file's first tasks, read as the whole
 * file reads them, go to `first` (if given) before the rest is read.
 */
export async function readTabFileSliced(
  kind: TabType,
  content: string,
  key: string,
  held: readonly (Task | Note)[] | undefined,
  first?: (tasks: Task[]) => void,
): Promise<Task[] | Note[]> {
  if (kind !== 'todo') return keepNoteIds(await readNotesFileSliced(content), held as readonly Note[] | undefined);
  const known = held as readonly Task[] | undefined;
  const firstRead = first && ((tasks: Task[]) => first(joinTaskRead(known, withReadIdentities(tasks))));
  return joinTaskRead(known, await parseTodoFileSliced(content, key, firstRead, true));
}
