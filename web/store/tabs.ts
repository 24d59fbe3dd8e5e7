// Tab, view and dialog actions of the store.

import { dialogAsk, dialogMessage, dialogOpen, dialogSave } from './host';
import type { StoreCore } from './core';
import { readTabFile, tabKind } from './formats';
import { joinOver } from './identity';
import { errorBox, infoBox } from './messageBoxes';
import {
  baseName,
  fileKey,
  joinRead,
  listOf,
  newId,
  otherPanelRefusal,
  sideOf,
  tabsOf,
  withActive,
  withList,
  withTabs,
  type Side,
} from './lists';
import { readShowingFirst, wholeAfterFirst } from './reading';
import { saveOpenFile } from './saveFile';
import type { AppSettings } from './session';
import type { AppState, CalendarState, Note, PanelTab, SortConfig, Task, TabType } from './types';
import { messages } from './messages';

const TEXT_FILTER = [{ name: 'Text', extensions: ['txt'] }];

export function createTabActions(core: StoreCore) {
  const { get, set } = core;

  async function addTab(kind: TabType, path?: string | null): Promise<void> {
    const side = sideOf(kind);
    const p = path ?? null;
    if (p !== null) {
      // A path already open in this panel: show that tab, keep its list.
      const open = tabsOf(get(), side).find((t) => t.path === p);
      if (open) {
        set(withActive(get(), side, open.id));
        return;
      }
      if (refuseOtherPanel(kind, p)) return;
    }
    const id = newId();
    const s0 = get();
    let title: string;
    if (p !== null) {
      title = baseName(p) || (kind === 'todo' ? messages.tabs.untitledTodo : messages.tabs.untitledNotes);
    } else {
      const unsaved = tabsOf(s0, side).filter((t) => !t.path).length;
      title = kind === 'todo' ? messages.tabs.newTodoTitle(unsaved + 1) : messages.tabs.newNotesTitle(unsaved + 1);
    }
    const tab: PanelTab = { id, path: p, title, isModified: false, scrollPosition: 0, type: kind };
    const key = fileKey(tab);
    const previous = listOf(s0, kind, key);
    const empty: Task[] | Note[] = [];
    // The write waits for the file's records.
    core.quietly(() => set(withList(withActive(withTabs(s0, side, [...tabsOf(s0, side), tab]), side, id), kind, key, empty)));

    if (p !== null) {
      const res = await core.readTracked(p, true);
      if (res.ok && res.value) {
        // A large task file shows its first tasks while the rest is read.
        const read = await readShowingFirst(core, kind, p, res.value, previous, empty);
        try {
          core.setBase(kind, p, read.list);
          let list: Task[] | Note[];
          if (read.first) {
            list = wholeAfterFirst(core, p, read.first, read.list as Task[]);
          } else {
            const now = listOf(get(), kind, p) ?? empty;
            // Records added to the new tab while its file was read stay in it.
            list = now === empty ? read.list : joinRead(now as never[], read.list as never[]);
          }
          set(withList(get(), kind, p, list));
        } finally {
          read.end();
        }
        return;
      }
    }
    // No records read: the new tab is written a second later all the same.
    core.scheduleSessionSave();
  }

  /** True for yes, false for no, null when the question was dismissed. */
  function askSave(title: string): Promise<boolean | null> {
    return dialogAsk(messages.dialogs.confirmTitle, messages.dialogs.saveChanges(title), 'warning');
  }

  /**
   * Tries again to read a file that could not be read, so a tab whose list was
   * started empty can still be saved: on success the records of the file that
   * the held list lacks are joined to it.
   */
  async function recoverUnreadable(kind: TabType, path: string): Promise<boolean> {
    if (core.readBlocked(path) === undefined) return true;
    const res = await core.readTracked(path);
    // A file that has gone meanwhile is no longer blocked: writing it destroys nothing.
    if (!res.ok) return core.readBlocked(path) === undefined;
    if (res.value) {
      const held = listOf(get(), kind, path) ?? [];
      const read = readTabFile(kind, res.value, path, held);
      core.setBase(kind, path, read);
      core.quietly(() => set(withList(get(), kind, path, joinOver(kind, held, read))));
    }
    return true;
  }

  async function closeTab(kind: TabType, tabId: string): Promise<boolean> {
    const side = sideOf(kind);
    const tab = tabsOf(get(), side).find((t) => t.id === tabId);
    if (!tab) return true;
    if (tab.isModified && tab.path && !core.isSyncMode()) {
      const path = tab.path;
      let save: boolean | null;
      try {
        if (!(await recoverUnreadable(kind, path))) {
          const close = await dialogAsk(
            messages.dialogs.confirmTitle,
            messages.files.unreadableClose(tab.title, core.readBlocked(path)),
            'warning',
          );
          if (!close) return false;
        } else if ((save = await askSave(tab.title)) === null) {
          // Dismissed (Escape, the box closed): the tab stays with its changes.
          return false;
        } else if (save) {
          const res = await saveOpenFile(core, kind, path);
          if (res.kind === 'failed' || res.kind === 'unreadable') {
            await dialogMessage(messages.dialogs.errorTitle, messages.files.notSaved(path, res.error), 'warning').catch(
              (err) => console.error('dialog_message error:', err),
            );
            return false;
          }
          core.noteWriteSuccess(path);
        }
      } catch (err) {
        // The question could not be shown: keep the tab and its changes.
        console.error('Failed to ask before closing the tab:', err);
        return false;
      }
    }
    const s = get();
    const tabs = tabsOf(s, side);
    const rest = tabs.filter((t) => t.id !== tabId);
    if (rest.length === tabs.length) return true;
    let next = withTabs(s, side, rest);
    const active = side === 'left' ? s.activeLeftTab : s.activeRightTab;
    if (active === tabId) next = withActive(next, side, rest.length ? rest[0].id : null);
    set(next);
    return true;
  }

  function setActive(side: Side, tabId: string): void {
    set(withActive(get(), side, tabId));
  }

  function reorderTabs(side: Side, from: number, to: number): void {
    const tabs = [...tabsOf(get(), side)];
    const [moved] = tabs.splice(from, 1);
    if (moved) tabs.splice(to, 0, moved);
    set(withTabs(get(), side, tabs));
  }

  function updateTab(tabId: string, patch: Partial<PanelTab>): void {
    const s = get();
    const apply = (tabs: PanelTab[]) =>
      tabs.some((t) => t.id === tabId) ? tabs.map((t) => (t.id === tabId ? { ...t, ...patch } : t)) : tabs;
    const next = { ...s, leftTabs: apply(s.leftTabs), rightTabs: apply(s.rightTabs) };
    set(next);
    // A tab that is not there: written a second later all the same.
    if (next.leftTabs === s.leftTabs && next.rightTabs === s.rightTabs) core.scheduleSessionSave();
  }

  /**
   * Refuses (with a toast) a path that the other panel shows, or, for a save
   * of the tab `tabId`, that another tab of its panel shows: two tabs on one
   * file would write their lists over each other. True when refused.
   */
  function refuseOtherPanel(kind: string, path: string, tabId?: string): boolean {
    const k = tabKind(kind);
    let refusal = otherPanelRefusal(get(), k, path);
    if (refusal === null && tabId !== undefined && tabsOf(get(), sideOf(k)).some((t) => t.id !== tabId && t.path === path)) {
      refusal = messages.files.openInOtherTab(path);
    }
    if (refusal) core.showToast(refusal, 'error');
    return refusal !== null;
  }

  function moveTempToPath(tabId: string, kind: string, newPath: string): boolean {
    const k = tabKind(kind);
    if (refuseOtherPanel(k, newPath, tabId)) return false;
    const side = sideOf(k);
    const s = get();
    const tab = tabsOf(s, side).find((t) => t.id === tabId);
    const temp = 'temp:' + tabId;
    const source =
      (tab?.path ? listOf(s, k, tab.path) : listOf(s, k, temp)) ?? listOf(s, k, temp) ?? [];
    let next = withList(s, k, newPath, [...source] as Task[] | Note[]);
    next = withTabs(
      next,
      side,
      tabsOf(next, side).map((t) =>
        t.id === tabId ? { ...t, path: newPath, title: baseName(newPath) || t.title, isModified: false } : t,
      ),
    );
    // The user has written this path on purpose.
    core.clearReadBlock(newPath);
    core.forgetFile(newPath);
    core.noteWriteSuccess(newPath);
    set(next);
    return true;
  }

  return {
    addLeftTab: (path?: string | null) => addTab('todo', path),
    addRightTab: (path?: string | null) => addTab('notes', path),
    closeLeftTab: (tabId: string) => closeTab('todo', tabId),
    closeRightTab: (tabId: string) => closeTab('notes', tabId),
    setActiveLeftTab: (tabId: string) => setActive('left', tabId),
    setActiveRightTab: (tabId: string) => setActive('right', tabId),
    reorderLeftTabs: (from: number, to: number) => reorderTabs('left', from, to),
    reorderRightTabs: (from: number, to: number) => reorderTabs('right', from, to),
    updateTab,
    moveTempToPath,
    /** For save as: ask before writing a chosen path (see moveTempToPath). */
    refuseOtherPanel,
    /** Used by file syncing and the close question; see recoverUnreadable. */
    recoverUnreadable,
  };
}

export function createViewActions(core: StoreCore) {
  const { get, set } = core;
  /** An action that copies a patch onto the state; no patch changes nothing. */
  const view =
    <A extends unknown[]>(patch: (s: AppState, ...args: A) => Partial<AppState> | null) =>
    (...args: A): void => {
      const p = patch(get(), ...args);
      if (p) set({ ...get(), ...p });
    };
  /**
   * A view action that writes the workspace file a second later on every
   * call, whatever it changes: also a value the state already holds, the
   * status filter and the sort (which the file does not hold) and the panel
   * switches (though other settings are written at once).
   */
  const viewLater =
    <A extends unknown[]>(patch: (s: AppState, ...args: A) => Partial<AppState> | null) =>
    (...args: A): void => {
      const p = patch(get(), ...args);
      if (!p) return;
      core.quietly(() => set({ ...get(), ...p }));
      core.scheduleSessionSave();
    };
  return {
    // NaN has no place between the limits (and would be stored as null).
    setSplitterPosition: viewLater((_s, position: number) =>
      Number.isNaN(position) ? null : { splitterPosition: Math.min(0.8, Math.max(0.2, position)) },
    ),
    setFilters: viewLater((_s, filters: string[]) => ({ filters })),
    setStatusFilter: viewLater((_s, statusFilter: string) => ({ statusFilter })),
    setSortConfig: viewLater((_s, sortConfig: SortConfig) => ({ sortConfig })),
    toggleTodoPanel: viewLater((s) => ({ settings: { ...s.settings, showTodoPanel: !s.settings.showTodoPanel } })),
    toggleNotesPanel: viewLater((s) => ({ settings: { ...s.settings, showNotesPanel: !s.settings.showNotesPanel } })),
    openSettings: view(() => ({ settingsOpen: true })),
    closeSettings: view(() => ({ settingsOpen: false })),
    updateSettings: view((s, patch: Partial<AppSettings>) => ({ settings: { ...s.settings, ...patch } })),
    setSortMode: view((_s, panel: 'tasks' | 'notes') => ({ sortMode: { panel } })),
    exitSortMode: view(() => ({ sortMode: null })),
    updateCalendar: view((s, patch: Partial<CalendarState>) => ({ calendar: { ...s.calendar, ...patch } })),
    showToast: core.showToast,
    dismissToast: core.dismissToast,
  };
}

export function createDialogActions() {
  return {
    async openFileDialog(): Promise<string | null> {
      try {
        const answer = await dialogOpen({ filters: TEXT_FILTER });
        return typeof answer === 'string' && answer !== '' ? answer : null;
      } catch (err) {
        console.error('dialog_open error:', err);
        return null;
      }
    },
    async saveFileDialog(defaultPath: string): Promise<string | null> {
      try {
        const answer = await dialogSave({ filters: TEXT_FILTER, defaultPath });
        return typeof answer === 'string' && answer !== '' ? answer : null;
      } catch (err) {
        console.error('dialog_save error:', err);
        return null;
      }
    },
    showInfoDialog: infoBox,
    /** The "Ошибка" box. */
    showErrorDialog: errorBox,
  };
}

