// The application store: one AppState, replaced as a whole by every action.

import { createCompletionActions } from './completion';
import { createStoreCore, type StoreCore, type StoreOptions } from './core';
import { createRecordActions } from './records';
import { createSyncActions } from './sync';
import { createDialogActions, createTabActions, createViewActions } from './tabs';
import type { AppState } from './types';

function createBaseStore(core: StoreCore) {
  const { recoverUnreadable, ...tabActions } = createTabActions(core);
  const records = createRecordActions(core, tabActions);
  const sync = createSyncActions(core, { recoverUnreadable });
  return {
    subscribe: core.subscribe,
    getState: (): AppState => core.get(),
    ...tabActions,
    ...createViewActions(core),
    ...createDialogActions(),
    readFileSafe: core.readFileSafe,
    writeFileSafe: core.writeFileSafe,
    fileExistsSafe: core.fileExistsSafe,
    /** Resolves once the list under the key is read whole (a large file shows its first tasks before). */
    whenRead: core.whenRead,
    scheduleSessionSave: core.scheduleSessionSave,
    saveSessionNow: core.saveSessionNow,
    /** Whether the restore at start has ended; no workspace write happens before. */
    isSessionRestored: core.isSessionRestored,
    ...records,
    ...createCompletionActions(records),
    ...sync,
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
  const base = createBaseStore(core);
  const store = { ...base, ...(options.extend ? options.extend(core, base) : ({} as X)) };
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
