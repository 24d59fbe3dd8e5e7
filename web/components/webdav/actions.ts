// The WebDAV store actions the browser and the tab bar call, and a folder
// listing that keeps the failure's reason for the browser to show.

import { appStore } from '../../store';
import { errorText, invoke } from '../../store/host';
import type { WebDavEntry } from './paths';

export interface WebdavActions {
  webdavList(remotePath: string): Promise<WebDavEntry[]>;
  webdavWrite(remotePath: string, content: string): Promise<unknown>;
  webdavOpenTab(kind: string, remotePath: string): Promise<void>;
  webdavSaveTab(tabId: string, kind: string, remotePath: string): Promise<boolean>;
}

export function webdavActions(): WebdavActions {
  return appStore as unknown as WebdavActions;
}

export interface Listing {
  entries: WebDavEntry[];
  /** Why the folder could not be listed, or null. */
  error: string | null;
}

export const NO_URL = 'Адрес сервера WebDAV не задан в настройках.';

/**
 * Lists a server folder like the store's `webdavList`, but a failure (no
 * URL, a refused login, an unreachable server) comes back with its reason
 * instead of looking like an empty folder.
 */
export async function listFolder(remotePath: string): Promise<Listing> {
  const s = appStore.getState().settings;
  if (!s.webdavUrl) return { entries: [], error: NO_URL };
  try {
    const entries = await invoke<WebDavEntry[]>('webdav_list', {
      url: s.webdavUrl,
      username: s.webdavUser,
      password: s.webdavPass,
      remotePath,
      allowInvalidCerts: s.webdavAllowInvalidCerts,
    });
    return { entries: Array.isArray(entries) ? entries : [], error: null };
  } catch (err) {
    console.error('webdav_list error:', err);
    return { entries: [], error: errorText(err) };
  }
}
