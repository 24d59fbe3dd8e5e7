// Saving a tab to a file: the tab menu's "Сохранить" and "Сохранить как...",
// and the save the close of an unsaved tab asks for. Each shows its outcome.

import type { StoreCore } from './core';
import { writeFileSafe } from './files';
import { tabFileContent } from './formats';
import { fileKey, listOf } from './lists';
import { errorBox, infoBox } from './messageBoxes';
import type { SyncTrigger } from './syncNotice';
import type { Note, PanelTab, SyncReport, Task } from './types';
import { messages } from './messages';

/**
 * The text a tab's list is written as. Task lists keep their tombstones only
 * when an unsaved tab is saved in sync mode; notes keep them always.
 */
export function tabFileText(
  type: PanelTab['type'],
  list: readonly (Task | Note)[] | undefined,
  keepTaskTombstones: boolean,
): string {
  const all = list ?? [];
  return tabFileContent(type, type === 'todo' && !keepTaskTombstones ? all.filter((t) => !t.del) : all);
}

export interface TabSaveDeps {
  /** The store's file syncing run: a file tab is saved by one. */
  syncFiles(): Promise<SyncReport>;
  reportSync(run: Promise<SyncReport>, trigger: SyncTrigger): Promise<SyncReport | null>;
  saveFileDialog(defaultPath: string): Promise<string | null>;
  refuseOtherPanel(kind: string, path: string, tabId?: string): boolean;
  moveTempToPath(tabId: string, kind: string, newPath: string): boolean;
}

export function createTabSaveActions(core: StoreCore, deps: TabSaveDeps) {
  const { get } = core;

  /** The current record of a tab, which may have changed since a menu opened. */
  const current = (tab: PanelTab): PanelTab =>
    [...get().leftTabs, ...get().rightTabs].find((t) => t.id === tab.id) ?? tab;

  /**
   * Writes a tab's list to a chosen file and points the tab at it; false (with
   * the error shown) when the write was refused or failed, leaving the tab as
   * it was.
   */
  async function writeTabTo(tab: PanelTab, path: string, keepTaskTombstones: boolean): Promise<boolean> {
    // A file the other panel shows is not written over in this panel's form.
    if (deps.refuseOtherPanel(tab.type, path, tab.id)) return false;
    // A list still being read may hold only its file's first tasks.
    const key = fileKey(tab);
    await core.whenRead(tab.type, key);
    const res = await writeFileSafe(path, tabFileText(tab.type, listOf(get(), tab.type, key), keepTaskTombstones));
    if (!res.ok) {
      await errorBox(messages.files.notSavedQuoted(path, res.error));
      return false;
    }
    deps.moveTempToPath(tab.id, tab.type, path);
    await infoBox(messages.dialogs.savedTitle, messages.files.savedAs(path));
    return true;
  }

  /** Writes a tab to a file the user chooses; false when none was chosen or it was not written. */
  async function saveToChosen(tab: PanelTab, keepTaskTombstones: boolean): Promise<boolean> {
    const path = await deps.saveFileDialog(tab.title + '.txt');
    return path ? writeTabTo(tab, path, keepTaskTombstones) : false;
  }

  /** A file tab's save: one file syncing run, confirmed only when it reports no errors. */
  async function saveBySync(): Promise<boolean> {
    const report = await deps.reportSync(deps.syncFiles(), 'save');
    return report !== null && report.errors.length === 0;
  }

  return {
    /**
     * "Сохранить": a file tab is synchronised; an unsaved tab is written to a
     * file the user chooses (in sync mode with its task tombstones), which
     * the tab then shows. True once saved.
     */
    saveTab(tab: PanelTab): Promise<boolean> {
      const now = current(tab);
      return now.path ? saveBySync() : saveToChosen(now, core.isSyncMode());
    },
    /** "Сохранить как...": the list, without task tombstones, to a chosen file the tab then shows. */
    saveTabAs: (tab: PanelTab): Promise<boolean> => saveToChosen(current(tab), false),
  };
}
