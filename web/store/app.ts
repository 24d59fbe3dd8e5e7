// The whole store: the base actions with the sync-mode steps, the WebDAV
// actions and the workspace restore plugged in.

import { createMirror } from './mirror';
import { createRestore } from './restore';
import type { SessionManager } from './session';
import { createAppStore } from './store';
import { createWebdavActions } from './webdav';

export function createFullStore(sessionManager: SessionManager) {
  const mirror = createMirror();
  return createAppStore({
    sessionManager,
    syncMode: mirror.steps,
    extend: (core, base) => ({
      getMirrorDir: mirror.getMirrorDir,
      ...createWebdavActions(core, mirror, base.syncFiles),
      ...createRestore(core, mirror, base.syncMirror),
    }),
  });
}

export type FullStore = ReturnType<typeof createFullStore>;
