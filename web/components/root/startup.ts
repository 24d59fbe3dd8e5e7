// The root's start-up steps, in their order, and their undoing.
import { appStore } from '../../store';
import { invoke, listen, type Unlisten } from '../../store/host';
import { createFollower, systemColourQuery } from './follower';
import { startThemeSetting } from './theme';
import { insertFromHotkey } from './hotkeyInsert';
import type { CloseGuard } from './closeGuard';

/** Registers a host listener; the returned function removes it once registered. */
function hostListener(event: string, handler: (payload: unknown) => void): () => void {
  let removed = false;
  let unlisten: Unlisten | null = null;
  listen(event, (e) => handler(e.payload)).then(
    (u) => {
      if (removed) u();
      else unlisten = u;
    },
    () => {},
  );
  return () => {
    removed = true;
    unlisten?.();
  };
}

/**
 * Steps up to the auto-refresh timer: subscription, window width, restore,
 * hot-key inserts and the host-following steps. `onRestoreSettled` runs when
 * the restore has ended either way.
 */
export function startRoot(opts: { onWidth(width: number): void; onRestoreSettled(): void }): () => void {
  const follower = createFollower({
    getState: () => appStore.getState(),
    syncFiles: () => appStore.reportSync(appStore.syncFiles(), 'automatic'),
    invoke: (name, args) => invoke(name, args),
    media: systemColourQuery(),
    startTheme: startThemeSetting(),
  });
  const unsubscribe = appStore.subscribe(() => follower.published());

  const resize = () => opts.onWidth(window.innerWidth);
  window.addEventListener('resize', resize);

  appStore
    .restoreSession()
    .catch((err) => console.error('restoreSession error:', err))
    .finally(() => {
      follower.restored();
      opts.onRestoreSettled();
    });

  const hotkeyDeps = {
    getState: () => appStore.getState(),
    addLeftTab: () => appStore.addLeftTab(),
    addRightTab: () => appStore.addRightTab(),
    createHotkeyTask: (t: string) => appStore.createHotkeyTask(t),
    createHotkeyNote: (t: string) => appStore.createHotkeyNote(t),
  };
  const stopTask = hostListener('hotkey-task-insert', (p) => void insertFromHotkey(hotkeyDeps, 'task', p));
  const stopNote = hostListener('hotkey-note-insert', (p) => void insertFromHotkey(hotkeyDeps, 'note', p));

  follower.run();

  return () => {
    follower.stop();
    unsubscribe();
    window.removeEventListener('resize', resize);
    stopTask();
    stopNote();
  };
}

/** The last start-up step: the host's close requests. */
export function listenCloseRequests(guard: CloseGuard): () => void {
  return hostListener('close-requested-check', () => void guard.onCloseRequested());
}
