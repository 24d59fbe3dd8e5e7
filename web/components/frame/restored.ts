// Whether the workspace restore has ended. The settings buttons stay
// disabled until then: a dialog opened earlier would copy the defaults and
// could save them over the restored settings.
import { useEffect, useState } from 'preact/hooks';
import { appStore } from '../../store';
import { useStore } from '../useStore';

const waiting = new Set<() => void>();

/** Called by the root when the restore has settled, in case it published nothing after it ended. */
export function noteRestoreSettled(): void {
  for (const w of [...waiting]) w();
}

export function useSessionRestored(): boolean {
  const published = useStore(() => appStore.isSessionRestored());
  const [, bump] = useState(0);
  useEffect(() => {
    const w = () => bump((n) => n + 1);
    waiting.add(w);
    return () => void waiting.delete(w);
  }, []);
  return published || appStore.isSessionRestored();
}
