// The memory of open files that could not be read or written, so the user is
// told once and an unreadable file is never written over. What a file held
// at a read is handed to the owner of open files.

import { fileExistsSafe, readFileSafe, statFileSafe, valueOr, type FileResult } from './files';
import type { OpenFiles } from './openFiles';
import type { Toasts } from './toasts';
import { messages } from './messages';

export function createFileMemory({ showToast }: Pick<Toasts, 'showToast'>, openFiles: OpenFiles) {
  const unreadable = new Map<string, string>();
  const unwritable = new Map<string, string>();
  return {
    /**
     * Reads an open file and remembers whether it exists but cannot be read;
     * the user is told when that is new, or always with `announce` (opening).
     */
    async readTracked(path: string, announce = false): Promise<FileResult<string>> {
      // Taken before the read: a change between the two shows at the next
      // write as a change, never the other way round.
      const stamp = valueOr(await statFileSafe(path), null);
      const res = await readFileSafe(path);
      if (res.ok) {
        unreadable.delete(path);
        openFiles.noteRead(path, stamp, res.value);
      } else if (valueOr(await fileExistsSafe(path), false)) {
        const error = res.error;
        if (announce || unreadable.get(path) !== error) {
          showToast(messages.files.notRead(path, error), 'error');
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
    noteWriteFailure(path: string, text: string): void {
      if (unwritable.get(path) !== text) showToast(messages.files.notSaved(path, text), 'error');
      unwritable.set(path, text);
    },
    noteWriteSuccess(path: string): void {
      unwritable.delete(path);
    },
  };
}
