// The memory of open files that could not be read or written, so the user is
// told once and an unreadable file is never written over.

import { fileExistsSafe, readFileSafe, statFileSafe, type DiskStamp } from './files';
import type { FileReadResult } from './host';
import { createFileBases } from './openFiles/bases';
import type { TabType } from './types';
import type { Toasts } from './toasts';

export function createFileMemory({ showToast }: Pick<Toasts, 'showToast'>) {
  const unreadable = new Map<string, string>();
  const unwritable = new Map<string, string>();
  // What each open file held when this program last read or wrote it: its
  // size and time from a stat taken just before the read (none after a
  // write), and its text.
  const disk = new Map<string, { stamp: DiskStamp | null; text: string }>();
  const bases = createFileBases();
  const utf8Length = (text: string) => new TextEncoder().encode(text).length;
  return {
    /**
     * Reads an open file and remembers whether it exists but cannot be read;
     * the user is told when that is new, or always with `announce` (opening).
     */
    async readTracked(path: string, announce = false): Promise<FileReadResult> {
      // Taken before the read: a change between the two shows at the next
      // write as a change, never the other way round.
      const stamp = await statFileSafe(path);
      const res = await readFileSafe(path);
      if (res.success) {
        unreadable.delete(path);
        disk.set(path, { stamp, text: res.content ?? '' });
      } else if (await fileExistsSafe(path)) {
        const error = res.error ?? 'read failed';
        if (announce || unreadable.get(path) !== error) {
          showToast(`Не удалось прочитать файл ${path}: ${error}. Изменения не будут записаны в него, пока он не прочитается.`, 'error');
        }
        unreadable.set(path, error);
      } else {
        // A missing file is a new file: writing it destroys nothing.
        unreadable.delete(path);
      }
      return res;
    },
    /** The last read error of a file that exists but could not be read, if any. */
    readBlocked: (path: string): string | undefined => unreadable.get(path),
    clearReadBlock(path: string): void {
      unreadable.delete(path);
    },
    /** Tells the user once about a file that could not be written. */
    noteWriteFailure(path: string, error: string | null | undefined): void {
      const text = error ?? 'write failed';
      if (unwritable.get(path) !== text) showToast(`Не удалось сохранить файл ${path}: ${text}`, 'error');
      unwritable.set(path, text);
    },
    noteWriteSuccess(path: string): void {
      unwritable.delete(path);
    },
    /** Forgets what a file held: a file written by other means is not compared. */
    forgetFile(path: string): void {
      disk.delete(path);
      bases.forget(path);
    },
    /** Remembers the text this program has just written to a file. */
    noteWritten(path: string, text: string): void {
      disk.set(path, { stamp: null, text });
    },
    /** The text a file held at this program's last read or write of it, if known. */
    lastText: (path: string): string | undefined => disk.get(path)?.text,
    /**
     * Whether another program changed a file since this program last read or
     * wrote it: one stat, compared with the one taken at the read (after a
     * write of the same size, a read compared with the text written). A file
     * not known, or gone, counts as unchanged: writing it loses nothing.
     */
    async changedOnDisk(path: string): Promise<boolean> {
      const known = disk.get(path);
      if (!known) return false;
      const now = await statFileSafe(path);
      if (!now) return false;
      if (known.stamp) return now.mtimeMs !== known.stamp.mtimeMs || now.size !== known.stamp.size;
      if (now.size !== utf8Length(known.text)) return true;
      const read = await readFileSafe(path);
      return !read.success || read.content !== known.text;
    },
    /** The list a file's held list was last read as or written from: what a reconcile compares both sides with. */
    baseOf: (kind: TabType, path: string): readonly unknown[] | undefined => bases.get(kind, path),
    /** The text the base was made from (the file's text then), when known. */
    baseText: (kind: TabType, path: string): string | undefined => bases.textOf(kind, path),
    /**
     * Sets a file's base: the list, and the text the file held then (by
     * default the text of this program's last read or write of it).
     */
    setBase(kind: TabType, path: string, list: readonly unknown[], text: string | undefined = disk.get(path)?.text): void {
      bases.set(kind, path, list, text);
    },
    /** The bases of the workspace file, and their reader. */
    fileBases: bases,
  };
}
