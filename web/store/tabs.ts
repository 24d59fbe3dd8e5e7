// Tab, view and dialog actions of the store.

import { parseTodoFile, serializeNotes, serializeTodoFile } from '../model';
import { dialogAsk, dialogMessage, dialogOpen, dialogSave } from './host';
import type { StoreCore } from './core';
import { baseName, fileKey, listOf, newId, otherPanelRefusal, parseNotesKeepingIds, withList } from './lists';
import type { AppSettings } from './session';
import type { AppState, CalendarState, Note, PanelTab, SortConfig, Task, TabType } from './types';

const TEXT_FILTER = [{ name: 'Text', extensions: ['txt'] }];

type Side = 'left' | 'right';

function sideOf(kind: TabType): Side {
  return kind === 'todo' ? 'left' : 'right';
}

export function tabsOf(s: AppState, side: Side): PanelTab[] {
  return side === 'left' ? s.leftTabs : s.rightTabs;
}

function withTabs(s: AppState, side: Side, tabs: PanelTab[]): AppState {
  return side === 'left' ? { ...s, leftTabs: tabs } : { ...s, rightTabs: tabs };
}

function withActive(s: AppState, side: Side, id: string | null): AppState {
  return side === 'left' ? { ...s, activeLeftTab: id } : { ...s, activeRightTab: id };
}

/** Adds records made while a file was being read to the records read from it. */
export function joinRead<T extends { id: string }>(during: readonly T[], read: readonly T[]): T[] {
  const ids = new Set(during.map((r) => r.id));
  return [...during, ...read.filter((r) => !ids.has(r.id))];
}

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
      title = baseName(p) || (kind === 'todo' ? 'untitled.txt' : 'notes.txt');
    } else {
      const unsaved = tabsOf(s0, side).filter((t) => !t.path).length;
      title = (kind === 'todo' ? 'Новый todo.txt ' : 'Новая заметка ') + (unsaved + 1);
    }
    const tab: PanelTab = { id, path: p, title, isModified: false, scrollPosition: 0, type: kind };
    const key = fileKey(tab);
    const previous = listOf(s0, kind, key);
    const empty: Task[] | Note[] = [];
    set(withList(withActive(withTabs(s0, side, [...tabsOf(s0, side), tab]), side, id), kind, key, empty));

    if (p !== null) {
      const res = await core.readTracked(p, true);
      if (res.success && res.content) {
        const read =
          kind === 'todo'
            ? parseTodoFile(res.content, p)
            : parseNotesKeepingIds(res.content, previous as Note[] | undefined);
        const now = listOf(get(), kind, p) ?? empty;
        // Records added to the new tab while its file was read stay in it.
        const list = now === empty ? read : joinRead(now as never[], read as never[]);
        set(withList(get(), kind, p, list));
      }
    }
    core.scheduleSessionSave();
  }

  function askSave(title: string): Promise<boolean> {
    return dialogAsk('Подтверждение', `Сохранить изменения в "${title}"?`, 'warning');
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
    if (!res.success) return core.readBlocked(path) === undefined;
    if (res.content) {
      const held = listOf(get(), kind, path) ?? [];
      const read = kind === 'todo' ? parseTodoFile(res.content, path) : parseNotesKeepingIds(res.content, held as Note[]);
      set(withList(get(), kind, path, joinRead(held as never[], read as never[])));
    }
    return true;
  }

  async function closeTab(kind: TabType, tabId: string): Promise<boolean> {
    const side = sideOf(kind);
    const tab = tabsOf(get(), side).find((t) => t.id === tabId);
    if (!tab) return true;
    if (tab.isModified && tab.path && !core.isSyncMode()) {
      const path = tab.path;
      try {
        if (!(await recoverUnreadable(kind, path))) {
          const close = await dialogAsk(
            'Подтверждение',
            `Файл "${tab.title}" не удалось прочитать (${core.readBlocked(path)}), изменения нельзя записать в него. Закрыть вкладку без сохранения?`,
            'warning',
          );
          if (!close) return false;
        } else if (await askSave(tab.title)) {
          const list = listOf(get(), kind, path) ?? [];
          const text = kind === 'todo' ? serializeTodoFile(list as Task[]) : serializeNotes(list as Note[]);
          const res = await core.writeFileSafe(path, text);
          if (!res.success) {
            await dialogMessage('Ошибка', `Не удалось сохранить файл ${path}: ${res.error ?? ''}`, 'warning').catch(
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
    core.scheduleSessionSave();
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
    core.scheduleSessionSave();
  }

  function updateTab(tabId: string, patch: Partial<PanelTab>): void {
    const s = get();
    const apply = (tabs: PanelTab[]) =>
      tabs.some((t) => t.id === tabId) ? tabs.map((t) => (t.id === tabId ? { ...t, ...patch } : t)) : tabs;
    set({ ...s, leftTabs: apply(s.leftTabs), rightTabs: apply(s.rightTabs) });
    core.scheduleSessionSave();
  }

  /** Refuses (with a toast) a path that the other panel shows; true when refused. */
  function refuseOtherPanel(kind: string, path: string): boolean {
    const refusal = otherPanelRefusal(get(), kind === 'todo' ? 'todo' : 'notes', path);
    if (refusal) core.showToast(refusal, 'error');
    return refusal !== null;
  }

  function moveTempToPath(tabId: string, kind: string, newPath: string): boolean {
    const k: TabType = kind === 'todo' ? 'todo' : 'notes';
    if (refuseOtherPanel(k, newPath)) return false;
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
    core.noteWriteSuccess(newPath);
    set(next);
    core.scheduleSessionSave();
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
  const change = (patch: Partial<AppState>, save: 'scheduled' | 'now' | 'none') => {
    set({ ...get(), ...patch });
    if (save === 'scheduled') core.scheduleSessionSave();
    else if (save === 'now') void core.saveSessionNow();
  };
  return {
    setSplitterPosition(position: number) {
      // NaN has no place between the limits (and would be stored as null).
      if (Number.isNaN(position)) return;
      change({ splitterPosition: Math.min(0.8, Math.max(0.2, position)) }, 'scheduled');
    },
    setFilters: (filters: string[]) => change({ filters }, 'scheduled'),
    setStatusFilter: (statusFilter: string) => change({ statusFilter }, 'scheduled'),
    setSortConfig: (sortConfig: SortConfig) => change({ sortConfig }, 'scheduled'),
    toggleTodoPanel() {
      const settings = get().settings;
      change({ settings: { ...settings, showTodoPanel: !settings.showTodoPanel } }, 'scheduled');
    },
    toggleNotesPanel() {
      const settings = get().settings;
      change({ settings: { ...settings, showNotesPanel: !settings.showNotesPanel } }, 'scheduled');
    },
    openSettings: () => change({ settingsOpen: true }, 'none'),
    closeSettings: () => change({ settingsOpen: false }, 'none'),
    updateSettings: (patch: Partial<AppSettings>) => change({ settings: { ...get().settings, ...patch } }, 'now'),
    setSortMode: (panel: 'tasks' | 'notes') => change({ sortMode: { panel } }, 'none'),
    exitSortMode: () => change({ sortMode: null }, 'none'),
    updateCalendar: (patch: Partial<CalendarState>) => change({ calendar: { ...get().calendar, ...patch } }, 'now'),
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
    async showInfoDialog(title: string, message: string): Promise<void> {
      try {
        await dialogMessage(title, message, 'info');
      } catch (err) {
        console.error('dialog_message error:', err);
      }
    },
  };
}

