// Pure rules of the tab bar: what closing a tab asks, where a menu move goes
// and how a server save names its file.

import type { Note, PanelTab, Task } from '../../store';

export type CloseDecision =
  /** Ask whether to synchronise first ("Синхронизировать файлы?"). */
  | 'sync-dialog'
  /** Ask whether to save the unsaved document to a file first. */
  | 'save-question'
  /** Hand the tab to the store at once (it asks about a file's changes). */
  | 'close'
  /** Ask "Закрыть вкладку?". */
  | 'confirm';

/**
 * What closing a tab does. An unsaved tab whose list holds live records
 * counts as modified even when no action marked it, and its records live
 * nowhere else, so the user is asked to save it to a file in either mode.
 */
export function closeDecision(
  tab: PanelTab,
  list: readonly (Task | Note)[] | undefined,
  syncMode: boolean,
): CloseDecision {
  if (!tab.path && (list ?? []).some((r) => !r.del)) return 'save-question';
  if (tab.isModified) return syncMode ? 'sync-dialog' : 'close';
  return 'confirm';
}

/** The index a menu move takes the tab to, or null when it stays. */
export function menuMoveTarget(tabs: readonly PanelTab[], tabId: string, step: -1 | 1): number | null {
  const i = tabs.findIndex((t) => t.id === tabId);
  if (i < 0) return null;
  const j = i + step;
  return j < 0 || j >= tabs.length ? null : j;
}

/** A server save's path: ".txt" appended unless it already ends so (exactly). */
export function webdavSavePath(path: string): string {
  return path.endsWith('.txt') ? path : path + '.txt';
}
