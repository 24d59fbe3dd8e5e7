// The page's file commands. None rejects: every one answers a `FileResult`,
// a rejected command or a failure the host reports becoming `ok: false` with
// the error text shown to the user.

import { invoke, invokeWithParts, errorText, PARTS_FROM } from './host';
import { messages } from './messages';

export type FileResult<T = undefined> = { ok: true; value: T } | { ok: false; error: string };

/** The value of a result, or `fallback` when the command failed. */
export function valueOr<T, F>(res: FileResult<T>, fallback: F): T | F {
  return res.ok ? res.value : fallback;
}

// What the host's file commands answer.
interface WireRead {
  success: boolean;
  content?: string | null;
  error?: string | null;
}

interface WireWrite {
  success: boolean;
  error?: string | null;
}

interface WireStat {
  success: boolean;
  stats?: { mtime_ms: number; mtime: string; size: number } | null;
  error?: string | null;
}

/** Calls a command and turns its answer into a result; a rejection is a failure. */
async function answer<W, T>(call: () => Promise<W>, take: (wire: W) => FileResult<T>): Promise<FileResult<T>> {
  try {
    return take(await call());
  } catch (err) {
    return { ok: false, error: errorText(err) };
  }
}

const written = (res: WireWrite): FileResult =>
  res.success ? { ok: true, value: undefined } : { ok: false, error: res.error ?? messages.files.writeFailed };

/** A file's text. */
export function readFileSafe(path: string): Promise<FileResult<string>> {
  return answer(
    () => invoke<WireRead>('read_file', { filePath: path }),
    (res) => (res.success ? { ok: true, value: res.content ?? '' } : { ok: false, error: res.error ?? messages.files.readFailed }),
  );
}

export function writeFileSafe(path: string, content: string): Promise<FileResult> {
  // A text this long in UTF-16 units is at least as long in UTF-8 bytes: it
  // goes as bytes in parts, since one text of megabytes in a message holds
  // the host's main thread while it is converted.
  if (content.length >= PARTS_FROM) return writeFilePartsSafe(path, [new TextEncoder().encode(content)]);
  return answer(() => invoke<WireWrite>('write_file', { filePath: path, content }), written);
}

/** Writes a text given as UTF-8 parts, sent without being joined first where the host can take them. */
export function writeFilePartsSafe(path: string, parts: Uint8Array[]): Promise<FileResult> {
  return answer(() => invokeWithParts<WireWrite>('write_file', { filePath: path }, 'content', parts), written);
}

export function fileExistsSafe(path: string): Promise<FileResult<boolean>> {
  return answer(
    () => invoke<unknown>('file_exists', { filePath: path }),
    (res) => ({ ok: true, value: res === true }),
  );
}

/** A file's size and modification time, as compared before a write. */
export interface DiskStamp {
  mtimeMs: number;
  size: number;
}

export function statFileSafe(path: string): Promise<FileResult<DiskStamp>> {
  return answer(
    () => invoke<WireStat>('stat_file', { filePath: path }),
    (res) =>
      res.success && res.stats
        ? { ok: true, value: { mtimeMs: res.stats.mtime_ms, size: res.stats.size } }
        : { ok: false, error: res.error ?? 'stat failed' },
  );
}

/**
 * Keeps a text beside a file as "<name without .txt>.conflict-<UTC
 * yyyyMMdd-HHmmss>.txt" (".1", ".2"... before ".txt" when taken), a name the
 * host chooses and writes without replacing anything; the copy's path.
 */
export function keepCopyBeside(path: string, text: string): Promise<FileResult<string>> {
  return answer(
    () => invoke<string>('keep_copy_beside', { filePath: path, content: text }),
    (copy) => ({ ok: true, value: copy }),
  );
}
