// A folder listing for the browser that keeps the failure's reason: the
// store's `webdavList` answers every failure with an empty list, which looks
// like an empty folder to the user.

import { appStore, type WebDavEntry } from '../../store';
import { errorText, invoke } from '../../store/host';
import { messages } from '../../store/messages';

export interface Listing {
  entries: WebDavEntry[];
  /** Why the folder could not be listed, or null. */
  error: string | null;
}

export const NO_URL = messages.webdav.noUrl;

/** Lists a server folder with the store's connection settings, as `webdavList` does. */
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
