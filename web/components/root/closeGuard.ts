// The page's half of the close guard: on a close request the window closes
// at once, or the user is asked whether to synchronise first.
import type { AppState, SyncReport, SyncTrigger } from '../../store';

/** How long a close waits for the pending workspace write. */
export const CLOSE_SAVE_LIMIT_MS = 3000;
/** How long a close in local mode waits for the modified files to be written. */
export const CLOSE_WRITE_LIMIT_MS = 4000;

export interface CloseDialogState {
  open: boolean;
  running: boolean;
}

export interface CloseGuardDeps {
  getState(): AppState;
  syncFiles(): Promise<SyncReport>;
  saveSessionNow(): Promise<unknown>;
  /** Shows a run's outcome (the store's one report path); null when the run threw. */
  reportSync(run: Promise<SyncReport>, trigger: SyncTrigger): Promise<SyncReport | null>;
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  saveLimitMs?: number;
  writeLimitMs?: number;
}

export interface CloseGuard {
  dialog(): CloseDialogState;
  subscribe(listener: (d: CloseDialogState) => void): () => void;
  onCloseRequested(): Promise<void>;
  confirmCloseWithSync(): Promise<void>;
  confirmCloseWithoutSync(): Promise<void>;
  cancelWindowClose(): void;
  /** A click on the dark overlay around the dialog. */
  overlayClick(): void;
}

export function createCloseGuard(deps: CloseGuardDeps): CloseGuard {
  let windowCloseApproved = false;
  let dialog: CloseDialogState = { open: false, running: false };
  const listeners = new Set<(d: CloseDialogState) => void>();
  const setDialog = (next: CloseDialogState) => {
    dialog = next;
    for (const l of [...listeners]) l(dialog);
  };

  // The workspace write an action scheduled a moment ago would never happen
  // once the window is gone: write it now, but never let a stuck host keep
  // the window open.
  const bounded = async (work: () => Promise<unknown>, ms: number) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, ms);
    });
    try {
      await Promise.race([work().catch(() => undefined), limit]);
    } finally {
      clearTimeout(timer);
    }
  };
  const closeWindow = async () => {
    await bounded(deps.saveSessionNow, deps.saveLimitMs ?? CLOSE_SAVE_LIMIT_MS);
    await deps.invoke('force_close', {}).catch(() => {});
  };
  // In local mode the modified files are written before the window goes, so
  // other programs see the last edits; what cannot be written in time stays
  // in the workspace file (the tab keeps its mark) and the next start says so.
  let writing: Promise<void> | null = null;
  const writeThenClose = () =>
    (writing ??= (async () => {
      await bounded(deps.syncFiles, deps.writeLimitMs ?? CLOSE_WRITE_LIMIT_MS);
      await closeWindow();
    })().finally(() => {
      writing = null;
    }));

  const guard: CloseGuard = {
    dialog: () => dialog,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    async onCloseRequested() {
      const s = deps.getState();
      const modified = s.leftTabs.some((t) => t.isModified) || s.rightTabs.some((t) => t.isModified);
      if (!windowCloseApproved && !s.settings.webdavUrl && modified) {
        await writeThenClose();
        return;
      }
      if (windowCloseApproved || !s.settings.webdavUrl || !modified) {
        await closeWindow();
        return;
      }
      if (!dialog.open) setDialog({ open: true, running: false });
    },
    async confirmCloseWithSync() {
      if (dialog.running) return;
      setDialog({ open: true, running: true });
      const report = await deps.reportSync(deps.syncFiles(), 'windowClose');
      setDialog({ open: false, running: false });
      // A run that reported errors has not put the files on the server: stay
      // open (the report says what failed); the next close request asks again.
      if (report && report.errors.length > 0) return;
      windowCloseApproved = true;
      await closeWindow();
    },
    async confirmCloseWithoutSync() {
      if (dialog.running) return;
      setDialog({ open: false, running: false });
      windowCloseApproved = true;
      await closeWindow();
    },
    cancelWindowClose() {
      if (dialog.running) return;
      setDialog({ open: false, running: false });
    },
    overlayClick() {
      guard.cancelWindowClose();
    },
  };
  return guard;
}
