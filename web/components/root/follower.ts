// The root's host-following steps: always on top, theme, hot keys and the
// auto-refresh timer follow the store. One plain store subscriber runs them
// once per uninterrupted stretch of published states (a microtask after the
// first), whatever the renderer batches.
import type { AppState } from '../../store';
import { applyTheme, DARK_QUERY, themeFor } from './theme';

export const DEFAULT_TASK_HOTKEY = 'Ctrl+Shift+Alt+C';
export const DEFAULT_NOTE_HOTKEY = 'Ctrl+Shift+Alt+V';

export interface FollowerDeps {
  getState(): AppState | null;
  /** One automatic file syncing run, which shows its own failures. */
  syncFiles(): Promise<unknown>;
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** The system's colour preference; null where the page cannot ask. */
  media: MediaQueryList | null;
  /** The stored theme setting read at start; it stands for the settings until `restored`. */
  startTheme?: string | null;
}

export interface Follower {
  /** Runs the steps now (start-up) and clears a pending run. */
  run(): void;
  /** Marks a published state; the steps run once at the end of the stretch. */
  published(): void;
  /** The restore has ended: the theme follows the store's settings from now on. */
  restored(): void;
  stop(): void;
}

function hotkeyText(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export function createFollower(deps: FollowerDeps): Follower {
  let pending = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  let stopped = false;
  // What the host was last sent: the same values again change nothing there,
  // and re-grabbing both global keys on every splitter move costs time.
  let sentOnTop: boolean | null = null;
  let sentKeys: string | null = null;

  const systemDark = () => deps.media?.matches === true;
  // Until the restore ends the store holds the default settings, not the
  // stored ones: the stored theme read at start stays in force meanwhile.
  let startTheme = deps.startTheme ?? null;
  const themeSetting = (state: AppState | null) => (startTheme !== null ? startTheme : state?.settings.theme);

  const steps = () => {
    const state = deps.getState();
    const settings = state?.settings;

    const onTop = Boolean(settings?.alwaysOnTop);
    if (onTop !== sentOnTop) {
      sentOnTop = onTop;
      deps.invoke('set_always_on_top', { alwaysOnTop: onTop }).catch((err) => {
        console.error('set_always_on_top error:', err);
      });
    }

    applyTheme(themeFor(themeSetting(state), systemDark()));

    if (settings) {
      const taskShortcut = hotkeyText(settings.hotkeyTaskInsert, DEFAULT_TASK_HOTKEY);
      const noteShortcut = hotkeyText(settings.hotkeyNoteInsert, DEFAULT_NOTE_HOTKEY);
      const keys = JSON.stringify([taskShortcut, noteShortcut]);
      if (keys !== sentKeys) {
        sentKeys = keys;
        deps.invoke('set_hotkeys', { taskShortcut, noteShortcut }).catch(() => {});
      }
    }

    if (timer !== null) clearInterval(timer);
    timer = null;
    if (settings && settings.autoRefreshEnabled === true && settings.autoRefreshDelay > 0) {
      timer = setInterval(() => {
        deps.syncFiles().catch((err) => console.error('auto-refresh error:', err));
      }, settings.autoRefreshDelay * 1000);
    }
  };

  const onSystemChange = () => {
    if (stopped) return;
    const setting = themeSetting(deps.getState());
    if ((setting || 'auto') === 'auto') applyTheme(themeFor(setting, systemDark()));
  };
  deps.media?.addEventListener('change', onSystemChange);

  return {
    run() {
      pending = false;
      if (!stopped) steps();
    },
    published() {
      if (pending || stopped) return;
      pending = true;
      queueMicrotask(() => {
        if (!pending) return;
        pending = false;
        if (!stopped) steps();
      });
    },
    restored() {
      if (startTheme === null) return;
      startTheme = null;
      if (!stopped) applyTheme(themeFor(themeSetting(deps.getState()), systemDark()));
    },
    stop() {
      stopped = true;
      if (timer !== null) clearInterval(timer);
      timer = null;
      deps.media?.removeEventListener('change', onSystemChange);
    },
  };
}

export function systemColourQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}
