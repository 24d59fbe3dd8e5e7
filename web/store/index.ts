// The page's store and workspace-file service, made once when the script loads.

import { createSessionManager } from './session';
import { createAppStore } from './store';

export const sessionManager = createSessionManager();
export const appStore = createAppStore({ sessionManager });

export { createAppStore, type AppStore, type BaseStore } from './store';
export type { StoreCore, SyncModeSteps, StoreOptions } from './core';
export {
  createSessionManager,
  defaultSettings,
  defaultSplitterPosition,
  type AppSettings,
  type SessionManager,
  type SessionSnapshot,
} from './session';
export type * from './types';
export { fileKey, listOf, live, notesEqual, parseNotesKeepingIds, tasksDiffer, withList } from './lists';
export { emptyReport, emptySyncResult } from './sync';
