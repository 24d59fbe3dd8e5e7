// Binds a component to the store: it re-renders only when the value it
// selects changes (compared by identity; the store shares unchanged parts).
// The value is selected at every render, so a selector that changes with the
// component's props (another tab) takes effect at once.

import { useEffect, useReducer, useRef } from 'preact/hooks';
import { appStore } from '../store';
import type { AppState } from '../store';

export function useStore<T>(select: (state: AppState) => T): T {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const value = select(appStore.getState());
  const latest = useRef({ select, value });
  latest.current = { select, value };
  useEffect(
    () =>
      // The subscription calls back at once, catching a change made between
      // this render and the effect.
      appStore.subscribe((state) => {
        const { select: current, value: shown } = latest.current;
        if (!Object.is(current(state), shown)) rerender(0);
      }),
    [],
  );
  return value;
}
