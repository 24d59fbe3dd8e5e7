// The one comparison of an open file with the list held for it: three-way,
// record by record, against the base (what both last agreed on). A record
// only one side changed takes that side's version; one both changed keeps
// the held version and counts as a conflict, unless one side's change is part
// of the other's (then the fuller version); a record one side removed and
// the other left alone goes.

import { joinNotes, joinTaskRead, joinTasks, readTaskFile, type Joined } from '../identity';
import { parseNotesKeepingIds } from '../lists';
import type { Note, TabType, Task } from '../types';
import { messages } from '../messages';

export interface Reconciled<T> extends Joined<T> {
  /** The file's records as read (identifiers carried over): the next base. */
  file: T[];
}

/**
 * Reconciles a held list with its file's text. A list not edited since the
 * base takes the file's records; without a base nothing is removed.
 */
export function reconcile<T extends Task | Note>(
  kind: TabType,
  key: string,
  base: readonly T[] | null,
  held: readonly T[],
  heldModified: boolean,
  content: string,
): Reconciled<T> {
  const known = base && base.length > 0 ? base : held;
  if (kind === 'todo') {
    const file = joinTaskRead(known as readonly Task[], readTaskFile(content, key));
    if (!heldModified) return { list: joinTaskRead(held as readonly Task[], file) as T[], conflict: false, file: file as T[] };
    const joined = joinTasks(base as readonly Task[] | null, held as readonly Task[], file);
    return { ...(joined as Joined<T>), file: file as T[] };
  }
  const file = parseNotesKeepingIds(content, known as readonly Note[]);
  if (!heldModified) return { list: file as T[], conflict: false, file: file as T[] };
  const joined = joinNotes(base as readonly Note[] | null, held as readonly Note[], file);
  return { ...(joined as Joined<T>), file: file as T[] };
}

/**
 * What the user is told after a file another program changed was joined
 * with the held list: merged, both versions of a record kept, or the other
 * program's text kept beside the file (`copy`, its path).
 */
export function joinedNotice(path: string, bothKept: boolean, copy: string | null): { text: string; kind: 'info' | 'error' } {
  if (copy !== null) {
    return {
      text: messages.files.joinedCopyKept(path, copy),
      kind: 'error',
    };
  }
  return {
    text: bothKept
      ? messages.files.joinedBothKept(path)
      : messages.files.joinedMerged(path),
    kind: 'info',
  };
}
