// The page's store and workspace-file service, made once when the script loads.

import { createFullStore } from './app';
import { createSessionManager } from './session';

export const sessionManager = createSessionManager();
export const appStore = createFullStore(sessionManager);

export type AppStore = typeof appStore;
export { createAppStore, type BaseStore } from './store';
export { createFullStore } from './app';
export { joinMirrorPath, safeDecodeUri, mirrorDirOf } from './mirror';
export { mergeTaskLists } from './merge';
export { serverPlace, type WebDavEntry } from './webdav';
export {
  createSessionManager,
  defaultSettings,
  defaultSplitterPosition,
  type AppSettings,
  type SessionManager,
  type SessionSnapshot,
} from './session';
export type * from './types';
export { fileKey, listOf, live, notesEqual, parseNotesKeepingIds, tasksDiffer, withList, type Side } from './lists';
export { readTaskFile, tasksToWrite, taskFileText } from './identity';
export { emptyReport, emptySyncResult } from './sync';
export type { SyncTrigger } from './syncNotice';
