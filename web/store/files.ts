// File commands that never reject: a rejected command becomes a failed result.

import { invoke, errorText, type FileReadResult, type FileWriteResult } from './host';

export async function readFileSafe(path: string): Promise<FileReadResult> {
  try {
    return await invoke<FileReadResult>('read_file', { filePath: path });
  } catch (err) {
    return { success: false, content: null, error: errorText(err) };
  }
}

export async function writeFileSafe(path: string, content: string): Promise<FileWriteResult> {
  try {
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
