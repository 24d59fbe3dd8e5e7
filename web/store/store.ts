// The application store: one AppState, replaced as a whole by every action.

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
    scheduleSessionSave: core.scheduleSessionSave,
    saveSessionNow: core.saveSessionNow,
    ...records,
    ...sync,
    /**
     * The state holder and shared services, for the store's own extensions
     * (the workspace restore, the WebDAV actions); components use the actions.
     */
    core,
  };
}

export type BaseStore = ReturnType<typeof createBaseStore>;

/**
 * Makes the store. `extend` adds further groups of actions (the workspace
 * restore, the WebDAV actions) built on the same state holder and services.
 */
export function createAppStore<X extends object = object>(
  options: StoreOptions & { extend?: (core: StoreCore, base: BaseStore) => X },
): BaseStore & X {
  const core = createStoreCore(options);
  const base = createBaseStore(core);
  return { ...base, ...(options.extend ? options.extend(core, base) : ({} as X)) };
}

export type AppStore = BaseStore;
