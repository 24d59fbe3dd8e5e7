// The task panel: toolbar, active tag filters, the add area, the calendar,
// the list of one task tab, the row menu and the delete confirmation.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { makeModTimestamp, utcToday } from '../../model';
import { appStore, fileKey, type PanelTab } from '../../store';
import { CalendarPanel } from '../calendar/CalendarPanel';
import { useStore } from '../useStore';
import { editPatch, editInputsOf, emptyAddInputs, taskFromAddForm } from './forms';
import { taskInputs } from './holder';
import { allTags, calendarTaskDates, emptyText, fontSizes, liveTasks, localDateText, type AllTags } from './pipeline';
import { AddTaskForm } from './AddTaskForm';
import { ListAreas, useFixedListHeight, useKeptAreas, useTaskViews, useWarmRows } from './TaskLists';
import { CLOSED_MENU, ConfirmTaskDelete, TaskRowMenu, type MenuState } from './TaskRowMenu';
import { ActiveFilters, DEFAULT_SORT, TaskToolbar } from './TaskToolbar';
import type { RowApi } from './TaskRow';
import './TodoPanel.css';

const DEFAULT_CALENDAR = { open: false, selectedDate: null, view: 'month' as const };
const NO_FILTERS: string[] = [];
const NO_TABS: PanelTab[] = [];

/** The names of every list, computed once per set of lists. */
let tagsCache: { lists: unknown; tags: AllTags } | null = null;
function currentTags(): AllTags {
  const lists = appStore.getState().tasks ?? {};
  if (tagsCache?.lists !== lists) tagsCache = { lists, tags: allTags(lists) };
  return tagsCache.tags;
}

export function TodoPanel({ tab }: { tab: PanelTab }) {
  const key = fileKey(tab);
  // The whole map is selected, so a new tab's list is read at once.
  const lists = useStore((s) => s.tasks);
  const list = lists?.[key];
  const statusFilter = useStore((s) => s.statusFilter ?? 'all');
  const sortConfig = useStore((s) => s.sortConfig ?? DEFAULT_SORT);
  const filters = useStore((s) => s.filters ?? NO_FILTERS);
  const searchQuery = useStore((s) => s.searchQuery ?? '');
  const calendar = useStore((s) => s.calendar ?? DEFAULT_CALENDAR);
  const fontSize = useStore((s) => s.settings?.fontSize);
  const sortMode = useStore((s) => s.sortMode);
  const leftTabs = useStore((s) => s.leftTabs) ?? NO_TABS;
  const rightTabs = useStore((s) => s.rightTabs) ?? NO_TABS;

  const [menu, setMenu] = useState<MenuState>(CLOSED_MENU);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  useFixedListHeight(rootRef, listRef, [filters.length > 0, calendar.open]);

  // The latest values for callbacks that live as long as the panel.
  const live = useRef({ key, sortMode, filters });
  live.current = { key, sortMode, filters };

  const today = utcToday();
  const { views, view } = useTaskViews(key, lists, {
    statusFilter,
    filters,
    searchQuery,
    selectedDate: calendar.selectedDate,
    today,
    sortConfig,
  });
  const visible = view.tasks;
  const liveCount = view.sorted.length;
  const taskDates = useMemo(() => (calendar.open ? calendarTaskDates(liveTasks(list)) : []), [calendar.open, list]);

  // While the calendar is open on a date, the add form's due date follows it.
  useEffect(
    () =>
      appStore.subscribe((s) => {
        const c = s.calendar;
        if (c?.open && c.selectedDate && taskInputs.get().add.due !== c.selectedDate) taskInputs.setAdd({ due: c.selectedDate });
      }),
    [],
  );

  const addFilter = (name: string, prefix: '+' | '@') => {
    const f = prefix + name;
    const current = appStore.getState().filters ?? [];
    if (!current.includes(f)) appStore.setFilters([...current, f]);
  };

  const api = useMemo<RowApi>(
    () => ({
      toggleComplete(task) {
        appStore.toggleTaskComplete(live.current.key, task);
      },
      startEdit(task) {
        taskInputs.setEdit(editInputsOf(task));
      },
      saveEdit(task) {
        const edit = taskInputs.get().edit;
        if (!edit || edit.id !== task.id) return;
        appStore.updateTask(live.current.key, task.id, editPatch(task, edit, makeModTimestamp()));
        taskInputs.setEdit(null);
      },
      cancelEdit() {
        taskInputs.setEdit(null);
      },
      requestDelete(id) {
        if (appStore.getState().settings?.confirmDelete === false) appStore.deleteTask(live.current.key, id);
        else setPendingDelete(id);
      },
      addFilter,
      openMenu(x, y, task) {
        setMenu({ visible: true, x, y, task });
      },
      inSortMode: () => live.current.sortMode != null,
      allTags: currentTags,
    }),
    [],
  );

  const handleAddTask = () => {
    const form = taskInputs.get().add;
    const text = form.text.trim();
    if (text === '') return;
    const k = live.current.key;
    console.log('[TodoPanel] handleAddTask called, desc:', text, 'filePath:', k);
    const task = taskFromAddForm(form);
    if (!task) return;
    appStore.addTask(k, task);
    console.log('[TodoPanel] addTask called, task id:', task.id);
    const c = appStore.getState().calendar;
    taskInputs.setAdd({ ...emptyAddInputs(), due: c?.open && c.selectedDate ? c.selectedDate : '' });
  };

  const toggleCalendar = () => {
    const c = appStore.getState().calendar ?? DEFAULT_CALENDAR;
    if (c.open) {
      appStore.updateCalendar({ open: false, selectedDate: null });
      taskInputs.setAdd({ due: '' });
    } else {
      const date = c.selectedDate ?? localDateText(new Date());
      appStore.updateCalendar({ open: true, selectedDate: date, view: c.view });
      taskInputs.setAdd({ due: date });
    }
  };
  const selectCalendarDate = (date: string) => {
    appStore.updateCalendar({ selectedDate: date });
    taskInputs.setAdd({ due: date });
  };

  const sizes = fontSizes(fontSize);
  useWarmRows(rootRef, sizes.base, api);
  const showDateTitle = calendar.open && calendar.selectedDate;
  const areas = useKeptAreas(
    key,
    {
      tasks: visible,
      tabId: tab.id,
      today,
      api,
      menuId: menu.visible ? (menu.task?.id ?? null) : null,
      active: true,
      dateTitle: showDateTitle ? calendar.selectedDate : null,
      empty: visible.length === 0 ? emptyText(liveCount, calendar.selectedDate) : null,
    },
    leftTabs,
    views,
    view,
  );

  return (
    <div
      ref={rootRef}
      class="todo-panel-root"
      data-drop-panel="tasks"
      style={{ '--task-font': `${sizes.base}px`, '--task-small': `${sizes.small}px`, '--task-tiny': `${sizes.tiny}px` }}
    >
      <TaskToolbar
        statusFilter={statusFilter}
        sortConfig={sortConfig}
        filters={filters}
        calendarOpen={calendar.open}
        shown={visible.length}
        total={liveCount}
        allTags={currentTags}
        addFilter={addFilter}
        onCalendar={toggleCalendar}
      />

      <ActiveFilters filters={filters} />

      <AddTaskForm onAdd={handleAddTask} allTags={currentTags} />

      {calendar.open && (
        <CalendarPanel
          fontSize={sizes.base}
          view={calendar.view}
          taskDates={taskDates}
          selectedDate={calendar.selectedDate}
          onSelect={selectCalendarDate}
          onClose={toggleCalendar}
          onViewChange={(view) => appStore.updateCalendar({ view })}
        />
      )}

      <ListAreas listRef={listRef} areas={areas} shown={visible} api={api} />

      {pendingDelete !== null && (
        <ConfirmTaskDelete id={pendingDelete} listKey={key} onDone={() => setPendingDelete(null)} />
      )}

      <TaskRowMenu menu={menu} leftTabs={leftTabs} rightTabs={rightTabs} onClose={() => setMenu(CLOSED_MENU)} />
    </div>
  );
}
