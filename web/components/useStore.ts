// Binds a component to the store: it re-renders only when the value it
// selects changes (compared by identity; the store shares unchanged parts).

import { useEffect, useRef, useState } from 'preact/hooks';
import { appStore } from '../store';
import type { AppState } from '../store';

export function useStore<T>(select: (state: AppState) => T): T {
  const selectRef = useRef(select);
  selectRef.current = select;
  const [value, setValue] = useState(() => select(appStore.getState()));
  useEffect(() => {
    const update = (state: AppState) => {
      const next = selectRef.current(state);
      setValue((prev) => (Object.is(prev, next) ? prev : next));
    };
    // The subscription calls back at once with the current state.
    return appStore.subscribe(update);
  }, []);
  return value;
}
