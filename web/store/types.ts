// Records the application store holds and hands to its subscribers.

import type { Note, Task } from '../model';
import type { AppSettings } from './session';

export type { Note, Task };

/** The kind of a list, and of the tab that shows it: tasks or notes. */
export type TabType = 'todo' | 'notes';

export interface PanelTab {
  id: string;
  path: string | null;
  title: string;
  isModified: boolean;
  scrollPosition: number;
  type: TabType;
}

export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
}

export interface CalendarState {
  open: boolean;
  selectedDate: string | null;
  view: 'month' | 'week';
}

export interface SortConfig {
  field: 'file' | 'alphabet' | 'date' | 'priority';
  direction: 'asc' | 'desc';
}

export interface SortMode {
  panel: 'tasks' | 'notes';
}

export type TaskLists = Record<string, Task[]>;
export type NoteLists = Record<string, Note[]>;

export interface AppState {
  leftTabs: PanelTab[];
  rightTabs: PanelTab[];
  activeLeftTab: string | null;
  activeRightTab: string | null;
  tasks: TaskLists;
  notes: NoteLists;
  splitterPosition: number;
  filters: string[];
  searchQuery: string;
  statusFilter: string;
  sortConfig: SortConfig;
  settingsOpen: boolean;
  settings: AppSettings;
  calendar: CalendarState;
  toasts: Toast[];
  windowState: unknown;
  sortMode: SortMode | null;
}

/** The summary of one file synchronisation. */
export interface SyncReport {
  pushed: string[];
  pulled: string[];
  conflicts: string[];
  errors: string[];
}

/** The outcome of one synchronisation of the mirror folder with the server. */
export interface SyncResult {
  pushed: string[];
  pulled: string[];
  conflicts: string[];
  deleted: string[];
  errors: string[];
  /** Files whose server text waits for the page's merge by record (both sides changed them). */
  merge?: string[];
}
