/// <reference types="node" />
// Shared set-up of store tests: a host double on a fresh folder.

import { setHost } from '../host';
import { HostDouble, type HostDoubleOptions } from './hostDouble';
import { createAppStore, storeCore } from '../store';
import { createFullStore } from '../app';
import { createSessionManager } from '../session';
import type { StoreCore, SyncModeSteps } from '../core';
import { parseTaskLine } from '../../model';
import type { AppState, Task } from '../types';

export function useHost(options: HostDoubleOptions = {}): HostDouble {
  const host = new HostDouble(options);
  setHost(host);
  return host;
}

export function dropHost(host: HostDouble | undefined): void {
  setHost(null);
  host?.dispose();
}

/**
 * A fresh host double for every test of the file, handed to `install`, with
 * console.error silenced; afterwards real timers, the mocks and no host.
 */
export function hostPerTest(install: (host: HostDouble) => void): void {
  let host: HostDouble | undefined;
  beforeEach(() => {
    host = useHost();
    install(host);
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    dropHost(host);
  });
}

/** Lets pending promise chains (host answers, unawaited writes) run out. */
export async function settle(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((r) => setImmediate(r));
}


/** The store with its state holder as `core`, for tests that reach inside. */
function withCore<S extends object>(store: S): S & { core: StoreCore } {
  return Object.assign(store, { core: storeCore(store) });
}

/** A store on the installed host; the restore counts as done unless told. */
export function makeStore(options: { restored?: boolean; syncMode?: SyncModeSteps } = {}) {
  const store = withCore(createAppStore({ sessionManager: createSessionManager(), syncMode: options.syncMode }));
  if (options.restored !== false) store.core.markSessionRestored();
  return store;
}

/** Puts a state straight into the holder, as a test's starting point: it writes no workspace file. */
export function setQuietly(core: StoreCore, next: AppState): void {
  core.quietly(() => core.set(next));
}

/** Fake timers that leave setImmediate real, so host answers still arrive. */
export function useFakeClock(now = new Date(2024, 4, 2, 9, 10, 11)): void {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(now);
}

export function task(line: string, id?: string): Task {
  return parseTaskLine(line, id);
}

/** The whole store (sync-mode steps, WebDAV actions, restore) on the installed host. */
export function makeFullStore(options: { restored?: boolean } = {}) {
  const store = withCore(createFullStore(createSessionManager()));
  if (options.restored !== false) store.core.markSessionRestored();
  return store;
}

/** The workspace file below the double's application-data folder. */
export const SESSION_FILE = 'appdata/com.quillbramble.orv/QuillbrambleOrv/session.json';

/**
 * The writes of this test's workspace file. A store of an earlier test may
 * still have a timer running; its writes go to that test's folder.
 */
export function sessionWrites(host: HostDouble): number {
  const file = host.path(SESSION_FILE);
  return host.callsOf('write_file').filter((c) => c.args.filePath === file).length;
}
