// The one owner of the relation between each open file and the list held for
// it: what the file held at this program's last read or write of it (its size
// and time from a stat taken before the read, and its text), its base (the
// records and text the list last agreed on with the file, kept across
// restarts), and what the last pass or merge left in the file and the store,
// so that a pass finding both still so is spared.

import { readFileSafe, statFileSafe, type DiskStamp } from '../files';
import type { TabType } from '../types';
import { createFileBases, type FileBases } from './bases';

export interface OpenFiles {
  /** Remembers what a file held at a read: the stat taken just before it, and the text. */
  noteRead(path: string, stamp: DiskStamp | null, text: string): void;
  /** Remembers the text this program has just written to a file. */
  noteWritten(path: string, text: string): void;
  /** The text a file held at this program's last read or write of it, if known. */
  lastText(path: string): string | undefined;
  /**
   * Whether another program changed a file since this program last read or
   * wrote it: one stat, compared with the one taken at the read (after a
   * write of the same size, a read compared with the text written). A file
   * not known, or gone, counts as unchanged: writing it loses nothing.
   */
  changedOnDisk(path: string): Promise<boolean>;
  /** Forgets what a file held: a file written by other means is not compared. */
  forgetFile(path: string): void;
  /** The list a file's held list was last read as or written from: what a reconcile compares both sides with. */
  baseOf(kind: TabType, path: string): readonly unknown[] | undefined;
  /** The text the base was made from (the file's text then), when known. */
  baseText(kind: TabType, path: string): string | undefined;
  /**
   * Sets a file's base: the list, and the text the file held then (by
   * default the text of this program's last read or write of it). A changed
   * base ends the agreement noted for the file.
   */
  setBase(kind: TabType, path: string, list: readonly unknown[], text?: string): void;
  /** Notes that the file holds `content` and the store `list`, and the two agree. */
  noteAgreed(kind: TabType, path: string, content: string, list: readonly unknown[]): void;
  /** Whether the file and the store are still as last noted agreed. */
  stillAgreed(kind: TabType, path: string, content: string, list: readonly unknown[]): boolean;
  dropAgreed(kind: TabType, path: string): void;
  /** The bases as the workspace file keeps them, and their reader. */
  readonly fileBases: FileBases;
}

export function createOpenFiles(): OpenFiles {
  const disk = new Map<string, { stamp: DiskStamp | null; text: string }>();
  const bases = createFileBases();
  const utf8Length = (text: string) => new TextEncoder().encode(text).length;
  return {
    noteRead(path, stamp, text) {
      disk.set(path, { stamp, text });
    },
    noteWritten(path, text) {
      disk.set(path, { stamp: null, text });
    },
    lastText: (path) => disk.get(path)?.text,
    async changedOnDisk(path) {
      const known = disk.get(path);
      if (!known) return false;
      const stat = await statFileSafe(path);
      if (!stat.ok) return false;
      const now = stat.value;
      if (known.stamp) return now.mtimeMs !== known.stamp.mtimeMs || now.size !== known.stamp.size;
      if (now.size !== utf8Length(known.text)) return true;
      const read = await readFileSafe(path);
      return !read.ok || read.value !== known.text;
    },
    forgetFile(path) {
      disk.delete(path);
      bases.forget(path);
    },
    baseOf: (kind, path) => bases.get(kind, path),
    baseText: (kind, path) => bases.textOf(kind, path),
    setBase(kind, path, list, text = disk.get(path)?.text) {
      bases.set(kind, path, list, text);
    },
    noteAgreed: (kind, path, content, list) => bases.agree(kind, path, { content, list }),
    stillAgreed(kind, path, content, list) {
      const a = bases.agreed(kind, path);
      return a !== undefined && a.content === content && a.list === list;
    },
    dropAgreed: (kind, path) => bases.agree(kind, path, undefined),
    fileBases: bases,
  };
}
