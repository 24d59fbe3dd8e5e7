// The page's one bridge to the native host. Every command and event passes
// through here; tests install a double with `setHost`.

import { LONG_TEXT } from '../bridge/protocol';
import type { HostEvent, OrvHost, Unlisten } from '../bridge/types';

export type { HostEvent, OrvHost, Unlisten } from '../bridge/types';

let override: OrvHost | null = null;

/** Replaces the host for tests; `null` returns to `window.orvHost`. */
export function setHost(host: OrvHost | null): void {
  override = host;
}

function currentHost(): OrvHost | null {
  if (override) return override;
  if (typeof window !== 'undefined' && window.orvHost) return window.orvHost;
  return null;
}

/** The bare message of a rejection: WebKit replies arrive as Error objects. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && 'message' in err) {
    return String((err as { message: unknown }).message);
  }
  return String(err);
}

/** Calls a host command; rejects with the bare message string. */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = currentHost();
  if (!host) throw 'host unavailable';
  try {
    return (await host.invoke(name, args)) as T;
  } catch (err) {
    throw errorText(err);
  }
}

// Below this many bytes the parts are joined and sent as an ordinary call.
export const PARTS_FROM = LONG_TEXT;

/**
 * Calls a host command with the text argument `key` given as UTF-8 parts;
 * hosts that cannot take parts (and short texts) get the joined text.
 */
export async function invokeWithParts<T = unknown>(
  name: string,
  args: Record<string, unknown>,
  key: string,
  parts: Uint8Array[],
): Promise<T> {
  const host = currentHost();
  if (!host) throw 'host unavailable';
  let bytes = 0;
  for (const part of parts) bytes += part.length;
  if (!host.invokeParts || bytes < PARTS_FROM) {
    const decoder = new TextDecoder();
    let text = '';
    for (const part of parts) text += decoder.decode(part, { stream: true });
    return invoke<T>(name, { ...args, [key]: text + decoder.decode() });
  }
  try {
    return (await host.invokeParts(name, args, key, parts)) as T;
  } catch (err) {
    throw errorText(err);
  }
}

/** Listens to a host event; resolves with the function that stops listening. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<Unlisten> {
  const host = currentHost();
  if (!host) throw 'host unavailable';
  try {
    return await host.listen(event, handler as (event: HostEvent) => void);
  } catch (err) {
    throw errorText(err);
  }
}

// ---- the shell's own dialogs and launcher ----

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface FileDialogOptions {
  title?: string;
  filters: DialogFilter[];
  defaultPath?: string;
}

export type MessageKind = 'info' | 'warning' | 'error';

/** Open dialog for one file: the chosen path, or null when cancelled. */
export function dialogOpen(options: FileDialogOptions): Promise<unknown> {
  return invoke('dialog_open', { ...options });
}

/** Save dialog: the chosen path, or null when cancelled. */
export function dialogSave(options: FileDialogOptions): Promise<unknown> {
  return invoke('dialog_save', { ...options });
}

/** Message box with one button; settles when it is closed. */
export async function dialogMessage(title: string, message: string, kind: MessageKind): Promise<void> {
  await invoke('dialog_message', { title, message, kind });
}

/** Yes/no question: true for yes, false for no, null when the box was dismissed (Escape, closed). */
export async function dialogAsk(title: string, message: string, kind: MessageKind): Promise<boolean | null> {
  const answer = await invoke('dialog_ask', { title, message, kind });
  return answer === true ? true : answer === false ? false : null;
}

/** Shows a file selected in the file manager. */
export async function revealInFileManager(path: string): Promise<void> {
  await invoke('launcher_execute', { program: 'explorer', args: ['/select,' + path] });
}
