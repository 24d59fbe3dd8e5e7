// Writing the held list of an open file without losing what another program
// wrote to the file since this program read it: that is joined with the held
// list first, and where both changed one record the other program's text is
// kept beside the file.

import type { StoreCore } from './core';
import { keepCopyBeside } from './files';
import { TAB_FORMATS } from './formats';
import { joinNotes, joinTasks } from './identity';
import { joinedNotice, reconcile } from './openFiles/reconcile';
import { listOf, live } from './lists';
import type { Note, Task, TabType } from './types';
import { messages } from './messages';

export type SaveOutcome =
  /** Written; `held` is the list a tab's mark may be cleared against. */
  | { kind: 'written'; held: readonly unknown[] }
  /** The file already holds the text (notes only). */
  | { kind: 'same'; held: readonly unknown[] }
  /** The file exists but cannot be read: it is not written over. */
  | { kind: 'unreadable'; error: string }
  | { kind: 'failed'; error: string };

interface Form<T> {
  text(list: readonly T[]): string;
  parse(content: string, key: string, known: readonly T[]): T[];
}

const TASKS: Form<Task> = {
  text: (list) => TAB_FORMATS.todo.write(live(list)),
  // The join carries the held identifiers over itself.
  parse: (content, key) => TAB_FORMATS.todo.read(content, key, undefined),
};

const NOTES: Form<Note> = {
  text: TAB_FORMATS.notes.write,
  parse: TAB_FORMATS.notes.read,
};

/**
 * Writes a file's held list (task tombstones left out), once the list is
 * read whole. A task file is
 * checked with one stat; a notes file is read first anyway, and is left as
 * it is when it already holds the text.
 */
export async function saveOpenFile(core: StoreCore, kind: TabType, key: string): Promise<SaveOutcome> {
  // A list still being read may hold only the file's first tasks.
  await core.whenRead(kind, key);
  const form = (kind === 'todo' ? TASKS : NOTES) as Form<Task | Note>;
  const held = (listOf(core.get(), kind, key) ?? []) as (Task | Note)[];
  const base = (core.baseOf(kind, key) ?? null) as (Task | Note)[] | null;
  let onDisk: string | null = null;
  let changed = false;
  if (kind === 'notes' || (await core.changedOnDisk(key))) {
    const known = core.lastText(key);
    const read = await core.readTracked(key);
    if (!read.ok && core.readBlocked(key) !== undefined) return { kind: 'unreadable', error: core.readBlocked(key)! };
    onDisk = read.ok ? read.value : null;
    if (kind === 'notes' && form.text(held).trim() === (onDisk ?? '').trim()) return { kind: 'same', held };
    // A file removed outside gives nothing to join, nor one emptied outside
    // without a base to tell which of its records were removed.
    changed = onDisk !== null && (onDisk !== '' || base !== null) && (kind === 'todo' || (known !== undefined && onDisk !== known));
  }

  let written = held;
  let copy: string | null = null;
  let both = false;
  if (changed) {
    const joined = reconcile<Task | Note>(kind, key, base, held, true, onDisk!);
    written = joined.list;
    both = joined.kept !== undefined && joined.kept.length > 0;
    if (joined.conflict && !joined.kept?.length) {
      const kept = await keepCopyBeside(key, onDisk!);
      if (!kept.ok) return { kind: 'failed', error: messages.files.copyNotKept };
      copy = kept.value;
    }
  }
  const text = form.text(written);
  const res = await core.writeFileSafe(key, text);
  if (!res.ok) return { kind: 'failed', error: res.error };
  core.noteWritten(key, text);
  core.setBase(kind, key, written);
  if (changed) {
    const notice = joinedNotice(key, both, copy);
    core.showToast(notice.text, notice.kind);
  }
  // An edit made while the file was written joins what was written.
  const now = (listOf(core.get(), kind, key) ?? []) as (Task | Note)[];
  if (written !== held) {
    const next = now === held ? written : (kind === 'todo' ? joinTasks(held as Task[], now as Task[], written as Task[]) : joinNotes(held as Note[], now as Note[], written as Note[])).list;
    core.replaceListIf(kind, key, now, next as Task[] | Note[]);
  }
  return { kind: 'written', held: now === held ? written : held };
}
