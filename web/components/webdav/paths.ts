// Pure rules of the remote-folder browser: which entries show, how names,
// sizes and folders read, and the server paths the buttons build.

import { safeDecodeUri, type WebDavEntry } from '../../store';

/** Folders and ".txt" files (any case), in listing order. */
export function shownEntries(entries: readonly WebDavEntry[]): WebDavEntry[] {
  return entries.filter((e) => e.is_dir || e.name.toLowerCase().endsWith('.txt'));
}

/** A file's size in KB with one decimal: 1536 bytes read "1.5 KB". */
export function sizeText(size: number): string {
  return (Math.round((size / 1024) * 10) / 10).toFixed(1) + ' KB';
}

/** The folder above, or null while the current folder is the root. */
export function parentPath(current: string): string | null {
  if (current === '' || current === '/') return null;
  const pieces = current.split('/').filter((p) => p !== '');
  pieces.pop();
  return '/' + pieces.join('/');
}

/** A name inside the current folder. */
export function childPath(current: string, name: string): string {
  return current.replace(/\/$/, '') + '/' + name;
}

/** A file name without its final ".txt", in any case. */
export function withoutTxt(name: string): string {
  return name.replace(/\.txt$/i, '');
}

/** The current folder as shown: decoded, "/" before the first listing. */
export function folderLabel(current: string): string {
  return current === '' ? '/' : safeDecodeUri(current);
}
