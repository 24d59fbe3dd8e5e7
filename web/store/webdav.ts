// The store's WebDAV actions: thin calls of the host's WebDAV and password
// commands with the connection settings filled in, and the tab actions that
// tie a server file to a tab through the mirror folder.

import { valueOr } from './files';
import { dialogMessage, errorText, invoke } from './host';
import type { StoreCore } from './core';
import { holdPasswordInFile, releasePasswordInFile } from './legacyPassword';
import { readTabFile, tabFileContent, tabKind } from './formats';
import { fileKey, joinRead, listOf, newId, otherPanelRefusal, tabsOf, withList, withTabs } from './lists';
import { joinMirrorPath, safeDecodeUri, type Mirror } from './mirror';
import type { AppSettings } from './session';
import type { AppState, Note, PanelTab, Task } from './types';
import { messages } from './messages';

/** One item of a server folder listing, as the host sends it. */
export interface WebDavEntry {
  name: string;
  is_dir: boolean;
  path: string;
  size: number;
  etag: string | null;
  mtime: string | null;
  mtime_ms: number | null;
}

export const SUBFOLDER_TEXT = messages.webdav.subfolder;
export const NO_APP_DATA_TEXT = messages.webdav.noAppData;

const isUrl = (p: string) => p.startsWith('http://') || p.startsWith('https://');


/** Where a server file lies in the mirror folder and how to ask the host for it. */
type FilePlace = { kind: 'file'; name: string; request: string };
export type ServerPlace = FilePlace | { kind: 'subfolder' } | { kind: 'unusable' };

/**
 * Places a remote path (a server href, or a path built from one) relative to
 * the folder the WebDAV URL names: an href that repeats the URL's own path
 * has it taken off, so it is requested once below the URL and named as the
 * engine names the folder's files (the host gives that name). Only the
 * folder's own files are exchanged by the engine; a path below it is a
 * subfolder.
 */
export async function serverPlace(webdavUrl: string, remotePath: string): Promise<ServerPlace> {
  let base = '';
  let rel = remotePath;
  try {
    const u = new URL(webdavUrl);
    base = u.pathname.replace(/\/+$/, '');
    if (isUrl(remotePath)) {
      const r = new URL(remotePath);
      if (r.origin !== u.origin) return { kind: 'unusable' };
      rel = r.pathname;
    }
  } catch {
    if (isUrl(remotePath)) return { kind: 'unusable' };
  }
  if (base !== '' && (rel === base || rel.startsWith(base + '/'))) rel = rel.slice(base.length);
  // A "." or ".." segment, plain or encoded, is refused whatever it names.
  const decoded = safeDecodeUri(rel).split(/[/\\]/);
  if (decoded.some((s) => s === '.' || s === '..')) return { kind: 'unusable' };
  // Segments are what lies between the href's own "/" characters: an encoded
  // "/" belongs to its name, as in the listing the engine names files from.
  const segments = rel.split('/').filter((s) => s !== '');
  if (segments.length === 0) return { kind: 'unusable' };
  if (segments.length > 1) return { kind: 'subfolder' };
  return {
    kind: 'file',
    name: await invoke<string>('sync_local_name', { remoteName: segments[0] }),
    request: isUrl(remotePath) ? remotePath : '/' + rel.replace(/^\/+/, ''),
  };
}

export const NO_PASSWORD_ENTRY = 'No matching entry found in secure storage';
/** Password toasts stay longer: they say what to do. */
export const PASSWORD_TOAST_MS = 10000;

export const passwordNotSavedText = (err: unknown) => messages.webdav.passwordNotSaved(errorText(err));
export const passwordNotMovedText = (err: unknown) => messages.webdav.passwordNotMoved(errorText(err));
export const passwordNotLoadedText = (err: unknown) => messages.webdav.passwordNotLoaded(errorText(err));

/** How a password command's failure is told to the user. */
export type Tell = (message: string) => void;

/**
 * The stored password of a user; "" when there is none or no store answers.
 * A store that cannot be asked (locked, missing, refusing) is told through
 * `tell`; nothing stored is not.
 */
async function webdavPasswordLoad(username: string, tell?: Tell): Promise<string> {
  try {
    const answer = await invoke<unknown>('webdav_password_load', { username });
    return typeof answer === 'string' ? answer : '';
  } catch (err) {
    if (tell && errorText(err) !== NO_PASSWORD_ENTRY) tell(passwordNotLoadedText(err));
    return '';
  }
}

function connection(s: AppSettings) {
  return {
    url: s.webdavUrl,
    username: s.webdavUser,
    password: s.webdavPass,
    allowInvalidCerts: s.webdavAllowInvalidCerts,
  };
}

async function showError(title: string, text: string): Promise<void> {
  try {
    await dialogMessage(title, text, 'error');
  } catch (err) {
    console.error('dialog_message error:', err);
  }
}

/**
 * `runSync` is one file syncing run (taking its turn with the others); the
 * open of a server file not yet in the mirror folder lets it bring the file
 * down.
 */
export function createWebdavActions(core: StoreCore, mirror: Mirror, runSync?: () => Promise<unknown>) {
  const { get, set } = core;
  const conn = () => connection(get().settings);

  async function webdavList(remotePath: string): Promise<WebDavEntry[]> {
    const c = conn();
    if (!c.url) return [];
    try {
      return await invoke<WebDavEntry[]>('webdav_list', { ...c, remotePath });
    } catch (err) {
      console.error('webdav_list error:', err);
      return [];
    }
  }

  async function passThrough<T>(name: string, args: Record<string, unknown>): Promise<T> {
    try {
      return await invoke<T>(name, args);
    } catch (err) {
      console.error(name + ' error:', err);
      throw err;
    }
  }

  const webdavRead = (remotePath: string) => passThrough<string>('webdav_read', { ...conn(), remotePath });
  const webdavWrite = (remotePath: string, content: string) =>
    passThrough<unknown>('webdav_write', { ...conn(), remotePath, content });
  const webdavDelete = (remotePath: string) => passThrough<unknown>('webdav_delete', { ...conn(), remotePath });

  /** False when the store did not take it: the user is told the password lasts only for this run. */
  async function webdavPasswordSave(username: string, password: string): Promise<boolean> {
    try {
      await invoke('webdav_password_save', { username, password });
      // The store has it: an older workspace file's copy is written blank from now on.
      releasePasswordInFile(username, password);
      return true;
    } catch (err) {
      console.error('webdav_password_save error:', err);
      core.showToast(passwordNotSavedText(err), 'error', PASSWORD_TOAST_MS);
      return false;
    }
  }

  async function webdavPasswordDelete(username: string): Promise<void> {
    try {
      await invoke('webdav_password_delete', { username });
    } catch (err) {
      console.error('webdav_password_delete error:', err);
    }
  }

  /**
   * The mirror path of a remote path under the WebDAV URL `url` (the
   * settings' by default) and its place, or why there is none (told to the
   * user unless unusable).
   */
  async function mirrorPathOf(
    remotePath: string,
    url?: string,
  ): Promise<{ path: string; place: FilePlace } | { refusal: string | null }> {
    const dir = await mirror.getMirrorDir();
    if (dir === null) return { refusal: NO_APP_DATA_TEXT };
    const place = await serverPlace(url ?? get().settings.webdavUrl, remotePath);
    if (place.kind === 'unusable') return { refusal: null };
    if (place.kind === 'subfolder') return { refusal: SUBFOLDER_TEXT };
    return { path: joinMirrorPath(dir, place.name), place };
  }

  async function webdavOpenTab(kind: string, remotePath: string): Promise<void> {
    const k = tabKind(kind);
    const c = conn();
    const where = await mirrorPathOf(remotePath, c.url);
    if ('refusal' in where) {
      if (where.refusal) await showError(messages.dialogs.errorTitle, where.refusal);
      return;
    }
    const { path, place } = where;
    const last = remotePath.slice(remotePath.lastIndexOf('/') + 1);
    const title = last === '' ? messages.webdav.untitledFile : safeDecodeUri(last);

    const refuse = otherPanelRefusal(get(), k, path);
    if (refuse) return core.showToast(refuse, 'error');

    // A file of the URL's folder is brought down by the engine, which then
    // knows the version the user starts from: the next run uploads the edits
    // instead of meeting an unknown local copy and setting it aside.
    // That run counts the file as open, so the engine keeps the text it
    // brings down as the base of the file's merge.
    let broughtDown = false;
    const exists = async () => valueOr(await core.fileExistsSafe(path), false);
    if (runSync && !(await exists())) {
      try {
        await mirror.whileOpening(place.name, runSync);
      } catch (err) {
        console.error('webdav_open sync error:', err);
      }
      broughtDown = await exists();
    }
    if (!(await exists())) {
      let text: string;
      try {
        text = await invoke<string>('webdav_read', { ...c, remotePath: place.request });
      } catch (err) {
        console.error('webdav_open read error:', err);
        await showError(messages.webdav.errorTitle, errorText(err));
        return;
      }
      const res = await core.writeFileSafe(path, text);
      if (!res.ok) {
        console.error('webdav_open write error:', path);
        await showError(messages.dialogs.errorTitle, messages.webdav.mirrorNotSaved(path));
        return;
      }
      await mirror.keepBaseIfInStep(core, path, async () => text);
    } else if (!broughtDown) {
      // A file an earlier run brought down while no tab showed it has no
      // base yet: the server's text tells whether the mirror's is in step.
      await mirror.keepBaseIfInStep(core, path, () => invoke<string>('webdav_read', { ...c, remotePath: place.request }));
    }

    const s0 = get();
    const late = otherPanelRefusal(s0, k, path);
    if (late) return core.showToast(late, 'error');
    const side = tabsOf(s0, k);
    // A file already open in this panel is shown, not read over its list.
    const open = side.find((t) => t.path === path);
    if (open) {
      set(k === 'todo' ? { ...s0, activeLeftTab: open.id } : { ...s0, activeRightTab: open.id });
      return;
    }
    const tab: PanelTab = { id: newId(), path, title, isModified: false, scrollPosition: 0, type: k };
    const empty: Task[] | Note[] = [];
    const withTab: AppState =
      k === 'todo'
        ? { ...s0, leftTabs: [...s0.leftTabs, tab], activeLeftTab: tab.id }
        : { ...s0, rightTabs: [...s0.rightTabs, tab], activeRightTab: tab.id };
    const previous = listOf(s0, k, path);
    // The write waits for the file's records.
    core.quietly(() => set(withList(withTab, k, path, empty)));

    const read = await core.readFileSafe(path);
    if (read.ok && read.value) {
      const list = readTabFile(k, read.value, path, previous);
      mirror.noteRead(core, k, path, list, read.value);
      const now = listOf(get(), k, path) ?? empty;
      // Records added to the new tab while its file was read stay in it.
      set(withList(get(), k, path, now === empty ? list : joinRead(now as never[], list as never[])));
      return;
    }
    // No records read: the new tab is written a second later all the same.
    core.scheduleSessionSave();
  }

  async function webdavSaveTab(tabId: string, kind: string, remotePath: string): Promise<boolean> {
    const k = tabKind(kind);
    const tab = tabsOf(get(), k).find((t) => t.id === tabId);
    if (!tab) return false;
    try {
      const key = fileKey(tab);
      // A list still being read may hold only its file's first tasks.
      await core.whenRead(k, key);
      const where = await mirrorPathOf(remotePath);
      if ('refusal' in where) {
        if (where.refusal) core.showToast(where.refusal, 'error');
        return false;
      }
      const path = where.path;
      const refuse = otherPanelRefusal(get(), k, path);
      if (refuse) {
        core.showToast(refuse, 'error');
        return false;
      }
      const list = listOf(get(), k, key) ?? [];
      const text = tabFileContent(k, list);
      const onDisk = await core.readFileSafe(path);
      if (!(onDisk.ok && onDisk.value && onDisk.value.trim() === text.trim())) {
        const res = await core.writeFileSafe(path, text);
        if (!res.ok) {
          console.error('webdavSaveTab error:', 'Ошибка записи в зеркало');
          core.showToast(messages.webdav.mirrorNotSavedToast(path, res.error), 'error');
          return false;
        }
      }
      const s = get();
      if (!tabsOf(s, k).some((t) => t.id === tabId)) return false;
      // Edits made while the file was written go with the tab and keep its
      // mark, so the next file syncing writes them.
      const now = listOf(s, k, key) ?? list;
      const changed = now !== list;
      const tabs = tabsOf(s, k).map((t) => (t.id === tabId ? { ...t, path, isModified: changed } : t));
      const next = withList(withTabs(s, k, tabs), k, path, [...now] as Task[] | Note[]);
      core.clearReadBlock(path);
      core.noteWriteSuccess(path);
      mirror.noteRead(core, k, path, list, text);
      set(next);
      return true;
    } catch (err) {
      console.error('webdavSaveTab error:', err);
      return false;
    }
  }

  return {
    webdavList,
    webdavRead,
    webdavWrite,
    webdavDelete,
    webdavPasswordSave,
    webdavPasswordLoad: (username: string) =>
      webdavPasswordLoad(username, (message) => core.showToast(message, 'error', PASSWORD_TOAST_MS)),
    webdavPasswordDelete,
    webdavOpenTab,
    webdavSaveTab,
  };
}

/**
 * Maps "webdav:" tab paths and list keys of an older workspace file into the
 * mirror folder; of two keys that meet, the later one's list is kept.
 */
export function mapLegacyKey(key: string, mirrorDir: string | null): string {
  if (!key.startsWith('webdav:') || mirrorDir === null) return key;
  const mapped = joinMirrorPath(mirrorDir, key.slice('webdav:'.length));
  return mapped === '' ? key : mapped;
}

export function mapLegacyLists<T>(lists: Record<string, T>, mirrorDir: string | null): Record<string, T> {
  if (mirrorDir === null || !Object.keys(lists).some((k) => k.startsWith('webdav:'))) return lists;
  const out: Record<string, T> = {};
  for (const [k, v] of Object.entries(lists)) out[mapLegacyKey(k, mirrorDir)] = v;
  return out;
}

export function mapLegacyTabs(tabs: PanelTab[], mirrorDir: string | null): PanelTab[] {
  return tabs.map((t) =>
    t && typeof t.path === 'string' && t.path.startsWith('webdav:') ? { ...t, path: mapLegacyKey(t.path, mirrorDir) } : t,
  );
}

/**
 * Settles the in-memory password at restore: a password still kept in an
 * older workspace file moves into the credential store (and is written blank
 * once the store has it, not before); otherwise the stored one is loaded.
 * A store that cannot take or give it is told to the user.
 */
export async function settlePassword(
  settings: AppSettings,
  core?: Pick<StoreCore, 'showToast' | 'scheduleSessionSave'>,
): Promise<AppSettings> {
  const user = settings?.webdavUser;
  if (typeof user !== 'string' || user === '') return settings;
  const tell: Tell = (message) => core?.showToast(message, 'error', PASSWORD_TOAST_MS);
  if (typeof settings.webdavPass === 'string' && settings.webdavPass !== '') {
    const pass = settings.webdavPass;
    holdPasswordInFile(user, pass);
    invoke('webdav_password_save', { username: user, password: pass }).then(
      () => {
        releasePasswordInFile(user, pass);
        core?.scheduleSessionSave();
      },
      (err: unknown) => tell(passwordNotMovedText(err)),
    );
    return settings;
  }
  const stored = await webdavPasswordLoad(user, tell);
  return stored === '' ? settings : { ...settings, webdavPass: stored };
}
