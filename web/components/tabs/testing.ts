/// <reference types="node" />
// Shared set-up of the notes, tab bar and browser component tests: the page's
// one store on a host double over a fresh folder, reset before every test.

import { appStore } from '../../store';
import { initialState } from '../../store/state';
import { setHost } from '../../store/host';
import { HostDouble } from '../../store/test/hostDouble';
import type { AppState } from '../../store';
import { onTestFinished } from 'vitest';
import { storeCore } from '../../store/store';
import { setQuietly } from '../../store/test/util';

export function storePerTest(install: (host: HostDouble) => void): void {
  let host: HostDouble | undefined;
  beforeEach(() => {
    host = new HostDouble();
    setHost(host);
    setQuietly(storeCore(appStore), initialState());
    storeCore(appStore).markSessionRestored();
    install(host);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    setHost(null);
    host?.dispose();
  });
}

/** Replaces parts of the store's state, as a test's starting point. */
export function seed(patch: Partial<AppState>): void {
  setQuietly(storeCore(appStore), { ...appStore.getState(), ...patch });
}

export const state = () => appStore.getState();

/** Lets pending promise chains (host answers, awaited dialogs) run out. */
export async function settle(rounds = 40): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((r) => setImmediate(r));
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
