// File commands that never reject: a rejected command becomes a failed result.

import { invoke, invokeWithParts, errorText, PARTS_FROM, type FileReadResult, type FileWriteResult } from './host';

export async function readFileSafe(path: string): Promise<FileReadResult> {
  try {
    return await invoke<FileReadResult>('read_file', { filePath: path });
  } catch (err) {
    return { success: false, content: null, error: errorText(err) };
  }
}

export async function writeFileSafe(path: string, content: string): Promise<FileWriteResult> {
  try {
    // A text this long in UTF-16 units is at least as long in UTF-8 bytes: it
    // goes as bytes in parts, since one text of megabytes in a message holds
    // the host's main thread while it is converted.
    if (content.length >= PARTS_FROM) {
      return await invokeWithParts<FileWriteResult>('write_file', { filePath: path }, 'content', [new TextEncoder().encode(content)]);
    }
    return await invoke<FileWriteResult>('write_file', { filePath: path, content });
  } catch (err) {
    return { success: false, error: errorText(err) };
  }
}

export async function fileExistsSafe(path: string): Promise<boolean> {
  try {
    return (await invoke<boolean>('file_exists', { filePath: path })) === true;
  } catch {
    return false;
  }
}

/** A file's size and modification time, as compared before a write. */
export interface DiskStamp {
  mtimeMs: number;
  size: number;
}

export async function statFileSafe(path: string): Promise<DiskStamp | null> {
  try {
    const res = await invoke<{ success: boolean; stats?: { mtime_ms: number; size: number } | null }>('stat_file', {
      filePath: path,
    });
    return res.success && res.stats ? { mtimeMs: res.stats.mtime_ms, size: res.stats.size } : null;
  } catch {
    return null;
  }
}

/**
 * Keeps a text beside a file as "<name without .txt>.conflict-<UTC
 * yyyyMMdd-HHmmss>.txt" (".1", ".2"... before ".txt" when taken), a name the
 * host chooses and writes without replacing anything; the copy's path, or
 * null when it could not be written.
 */
export async function keepCopyBeside(path: string, text: string): Promise<string | null> {
  try {
    return await invoke<string>('keep_copy_beside', { filePath: path, content: text });
  } catch {
    return null;
  }
}
