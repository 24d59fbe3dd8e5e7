/// <reference types="node" />
// Shared set-up of the component tests that use the page's one store (the
// notes panel, the tab bar, the remote-folder browser): that store on a host
// double over a fresh folder, reset before every test.

import { onTestFinished } from 'vitest';
import { appStore, type AppState } from '..';
import { initialState } from '../state';
import { storeCore } from '../store';
import type { HostDouble } from './hostDouble';
import { dropHost, setQuietly, settle as settleRounds, useHost } from './util';

export function storePerTest(install: (host: HostDouble) => void): void {
  let host: HostDouble | undefined;
  beforeEach(() => {
    host = useHost();
    setQuietly(storeCore(appStore), initialState());
    storeCore(appStore).markSessionRestored();
    install(host);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    dropHost(host);
  });
}

/** Replaces parts of the store's state, as a test's starting point. */
export function seed(patch: Partial<AppState>): void {
  setQuietly(storeCore(appStore), { ...appStore.getState(), ...patch });
}

export const state = () => appStore.getState();

/** Lets pending promise chains (host answers, awaited dialogs) run out. */
export function settle(rounds = 40): Promise<void> {
  return settleRounds(rounds);
}

/**
 * Replaces store actions for one test (whether or not the store has them
 * yet); the originals come back after the test.
 */
export function stubActions(actions: Record<string, (...args: never[]) => unknown>): void {
  const store = appStore as unknown as Record<string, unknown>;
  for (const [name, fn] of Object.entries(actions)) {
    const had = Object.prototype.hasOwnProperty.call(store, name);
    const before = store[name];
    store[name] = fn;
    onTestFinished(() => {
      if (had) store[name] = before;
      else delete store[name];
    });
  }
}
