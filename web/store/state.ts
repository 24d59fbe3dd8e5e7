// The state holder: one AppState, replaced as a whole by every action.

import { defaultSettings, defaultSplitterPosition } from './session';
import type { AppState } from './types';

/**
 * What a change of the state does to the workspace file: a write about one
 * second later, a write at once, or none by itself.
 */
export type Writes = 'later' | 'now' | 'none';

/** Called with the new state and the one it replaced (none on the first call). */
export type Listener = (state: AppState, previous: AppState | undefined) => void;

export function initialState(): AppState {
  return {
    leftTabs: [],
    rightTabs: [],
    activeLeftTab: null,
    activeRightTab: null,
    tasks: {},
    notes: {},
    splitterPosition: defaultSplitterPosition,
    filters: [],
    searchQuery: '',
    statusFilter: 'active',
    sortConfig: { field: 'file', direction: 'asc' },
    settingsOpen: false,
    settings: defaultSettings(),
    calendar: { open: false, selectedDate: null, view: 'month' },
    toasts: [],
    windowState: null,
    sortMode: null,
  };
}

export interface StateHolder {
  get(): AppState;
  /**
   * Sets the state and then hands the change's `writes` rule to the write
   * hook. Subscribers hear of it unless the state is the same object; the
   * hook runs either way, so an action that finds nothing to change still
   * writes when its rule says so.
   */
  set(next: AppState, writes: Writes): void;
  /** Calls the listener at once and after every change; returns the unsubscribe. */
  subscribe(listener: Listener): () => void;
}

export function createStateHolder(afterSet: (writes: Writes) => void): StateHolder {
  let state = initialState();
  const listeners = new Set<Listener>();
  return {
    get: () => state,
    set(next, writes) {
      if (next !== state) {
        const previous = state;
        state = next;
        for (const l of [...listeners]) {
          try {
            l(next, previous);
          } catch (err) {
            console.error('Store subscriber failed:', err);
          }
        }
      }
      afterSet(writes);
    },
    subscribe(listener) {
      listeners.add(listener);
      listener(state, undefined);
      return () => void listeners.delete(listener);
    },
  };
}
