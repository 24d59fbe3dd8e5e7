// The application store: one AppState, replaced as a whole by every action.

import { createCompletionActions } from './completion';
import { createStoreCore, type StoreCore, type StoreOptions } from './core';
import { createRecordActions } from './records';
import { createSyncActions } from './sync';
import { createSyncNotice } from './syncNotice';
import { createTabSaveActions } from './tabSave';
import { createDialogActions, createTabActions, createViewActions } from './tabs';
import type { AppState, SyncReport } from './types';

/** The finished store as the workflows see it. */
interface Finished {
  syncFiles(): Promise<SyncReport>;
}

function createBaseStore(core: StoreCore, finished: () => Finished) {
  const { recoverUnreadable, ...tabActions } = createTabActions(core);
  const records = createRecordActions(core, tabActions);
  const sync = createSyncActions(core, { recoverUnreadable });
  const dialogs = createDialogActions();
  const notice = createSyncNotice(core);
  return {
    subscribe: core.subscribe,
    getState: (): AppState => core.get(),
    ...tabActions,
    ...createViewActions(core),
    ...dialogs,
    ...createTabSaveActions(core, {
      // The finished store's run: one that replaces it (an extension's, a
      // test's) is the one a save makes.
      syncFiles: () => finished().syncFiles(),
      reportSync: notice.reportSync,
      saveFileDialog: dialogs.saveFileDialog,
      refuseOtherPanel: tabActions.refuseOtherPanel,
      moveTempToPath: tabActions.moveTempToPath,
    }),
    /** Resolves once the list under the key is read whole (a large file shows its first tasks before). */
    whenRead: core.whenRead,
    scheduleSessionSave: core.scheduleSessionSave,
    saveSessionNow: core.saveSessionNow,
    /** Whether the restore at start has ended; no workspace write happens before. */
    isSessionRestored: core.isSessionRestored,
    ...records,
    ...createCompletionActions(records),
    ...sync,
    /** Shows a file syncing run's outcome as its trigger does; every control that starts one reports it here. */
    reportSync: notice.reportSync,
  };
}

export type BaseStore = ReturnType<typeof createBaseStore>;

/**
 * Makes the store. `extend` adds further groups of actions (the workspace
 * restore, the WebDAV actions) built on the same state holder and services;
 * the state holder itself stays inside the store.
 */
export function createAppStore<X extends object = object>(
  options: StoreOptions & { extend?: (core: StoreCore, base: BaseStore) => X },
): BaseStore & X {
  const core = createStoreCore(options);
  let store: (BaseStore & X) | undefined;
  const base = createBaseStore(core, () => store ?? base);
  store = { ...base, ...(options.extend ? options.extend(core, base) : ({} as X)) };
  cores.set(store, core);
  return store;
}

const cores = new WeakMap<object, StoreCore>();

/**
 * The state holder behind a store, for tests that set a state directly or
 * end the restore; the store itself does not carry it.
 */
export function storeCore(store: object): StoreCore {
  const core = cores.get(store);
  if (!core) throw new Error('not a store made by createAppStore');
  return core;
}

export type AppStore = BaseStore;
