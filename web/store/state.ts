// The state holder: one AppState, replaced as a whole by every action. It
// knows nothing of the workspace file: the persistence layer follows it.

import { defaultSettings, defaultSplitterPosition } from './session';
import type { AppState } from './types';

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
  /** Sets the state; subscribers hear of it unless it is the same object. */
  set(next: AppState): void;
  /** Calls the listener at once and after every change; returns the unsubscribe. */
  subscribe(listener: Listener): () => void;
}

export function createStateHolder(): StateHolder {
  let state = initialState();
  const listeners = new Set<Listener>();
  return {
    get: () => state,
    set(next) {
      if (next === state) return;
      const previous = state;
      state = next;
      for (const l of [...listeners]) {
        try {
          l(next, previous);
        } catch (err) {
          console.error('Store subscriber failed:', err);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      listener(state, undefined);
      return () => void listeners.delete(listener);
    },
  };
}
