// The task panel: toolbar, active tag filters, the add area, the calendar,
// the list of one task tab, the row menu and the delete confirmation.
import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { makeModTimestamp, utcToday } from '../../model';
import { appStore, fileKey, type PanelTab, type SortConfig, type Task } from '../../store';
import { CalendarPanel } from '../calendar/CalendarPanel';
import { ConfirmDelete } from '../frame/ConfirmDelete';
import { usePopup } from '../frame/layers';
import { Menu, MenuItem } from '../frame/Menu';
import { SvgIcon } from '../frame/SvgIcon';
import { useStore } from '../useStore';
import { useDraggedId } from '../dnd';
import { Windowed } from '../window/Windowed';
import { afterShown } from '../window/afterShown';
import { editPatch, editInputsOf, emptyAddInputs, taskFromAddForm } from './forms';
import { taskInputs, useTaskInputs } from './holder';
import {
  allTags,
  calendarTaskDates,
  emptyText,
  fontSizes,
  liveTasks,
  localDateText,
  russianDate,
  viewTasks,
  type AllTags,
  type TaskView,
} from './pipeline';
import { AddTaskForm } from './AddTaskForm';
import { rowEvents, TaskRow, type RowApi } from './TaskRow';
import './TodoPanel.css';

const STATUS_OPTIONS = [
  ['all', 'Все', 'list'],
  ['active', 'Активные', 'circle'],
  ['completed', 'Завершённые', 'checkSquare'],
] as const;

const SORT_FIELDS: ReadonlyArray<readonly [SortConfig['field'], string]> = [
  ['file', 'По файлу'],
  ['alphabet', 'По алфавиту'],
  ['date', 'По дате'],
  ['priority', 'По приоритету'],
];

const DEFAULT_SORT: SortConfig = { field: 'file', direction: 'asc' };
const DEFAULT_CALENDAR = { open: false, selectedDate: null, view: 'month' as const };
const NO_FILTERS: string[] = [];
const NO_TASKS: Task[] = [];

interface MenuState {
  visible: boolean;
  x: number;
  y: number;
  task: Task | null;
}
const CLOSED_MENU: MenuState = { visible: false, x: 0, y: 0, task: null };

/** The names of every list, computed once per set of lists. */
let tagsCache: { lists: unknown; tags: AllTags } | null = null;
function currentTags(): AllTags {
  const lists = appStore.getState().tasks ?? {};
  if (tagsCache?.lists !== lists) tagsCache = { lists, tags: allTags(lists) };
  return tagsCache.tags;
}

/**
 * A toolbar pop-up list in its wrapper beside its button: a click outside the
 * wrapper or Escape closes it. The returned closing gives the focus back to
 * the button when it was in the list, so the keyboard user is not left on the
 * page's body.
 */
function useToolbarPopup(open: boolean, wrap: { current: HTMLElement | null }, setOpen: (open: boolean) => void): () => void {
  const close = () => {
    const w = wrap.current;
    if (w && w.contains(document.activeElement)) w.querySelector('button')?.focus();
    setOpen(false);
  };
  usePopup(open, [wrap], close);
  return close;
}

const taskKey = (t: Task) => t.id;
// A row's height before it is measured: one line of text with its margin.
const ROW_ESTIMATE = 44;

/** The rows in view of the list, with the edited, menu and dragged rows kept. */
const TaskList = memo(function TaskList(props: {
  tasks: Task[];
  tabId: string;
  today: string;
  api: RowApi;
  scrollRef: { current: HTMLElement | null };
  menuId: string | null;
  /** The list of the tab shown; a kept list has no editor and no dragged row. */
  active: boolean;
}) {
  const edited = useTaskInputs((i) => i.edit?.id ?? null);
  const draggedId = useDraggedId();
  const editId = props.active ? edited : null;
  const dragged = props.active ? draggedId : null;
  const { tabId, today, api } = props;
  return (
    <Windowed
      items={props.tasks}
      keyOf={taskKey}
      scrollRef={props.scrollRef}
      estimate={ROW_ESTIMATE}
      pinned={[editId, props.menuId, dragged]}
      render={(t) => <TaskRow key={t.id} task={t} tabId={tabId} today={today} editing={t.id === editId} api={api} />}
    />
  );
});

/**
 * Whether a list area that is not shown has had its frames: a list that
 * leaves the view is hidden only once the switch is shown, off its path.
 */
function useAsleep(active: boolean): boolean {
  const [asleep, setAsleep] = useState(!active);
  useEffect(() => {
    if (active) {
      setAsleep(false);
      return;
    }
    return afterShown(() => setAsleep(true));
  }, [active]);
  return asleep && !active;
}

/** What one tab's list area shows. */
interface AreaProps {
  tasks: Task[];
  tabId: string;
  today: string;
  api: RowApi;
  menuId: string | null;
  active: boolean;
  /** The calendar's selected date for the date title, or null for none. */
  dateTitle: string | null;
  /** The line shown in place of rows, or null. */
  empty: string | null;
}

/**
 * The scrolling list area of one task tab: the date title, the empty line
 * and the rows. The shown tab's area has the class "task-list"; the areas
 * of tabs kept ready are hidden in its place ("task-list-kept") with their
 * rows laid out and their own scroll position, so showing one of them again
 * only turns it visible.
 */
const TaskArea = memo(function TaskArea(p: AreaProps) {
  const ref = useRef<HTMLDivElement>(null);
  const asleep = useAsleep(p.active);
  // A focused row whose tab is no longer shown lets the focus go, as a row
  // taken out of the document would: no key reaches a hidden tab's task.
  useLayoutEffect(() => {
    const focused = document.activeElement;
    if (!p.active && focused instanceof HTMLElement && ref.current?.contains(focused)) focused.blur();
  }, [p.active]);
  return (
    <div class={p.active ? 'task-list' : asleep ? 'task-list-kept asleep' : 'task-list-kept'} ref={ref} data-window-scroll>
      {p.dateTitle !== null && (
        <div class="calendar-date-title">
          <span class="cal-date-label">Дела на {russianDate(p.dateTitle)}</span>
          <span class="cal-date-badge">{p.tasks.length}</span>
          <button
            type="button"
            class="cal-date-clear"
            title="Сбросить дату"
            onClick={() => appStore.updateCalendar({ selectedDate: null })}
          >
            <SvgIcon name="x" size={14} />
          </button>
        </div>
      )}
      {p.empty !== null && <div class="task-empty">{p.empty}</div>}
      <TaskList tasks={p.tasks} tabId={p.tabId} today={p.today} api={p.api} scrollRef={ref} menuId={p.menuId} active={p.active} />
    </div>
  );
});

/** Task tabs whose list areas stay in the document: the one shown and the last ones shown or made ready. */
const KEPT_LISTS = 3;

/**
 * The list areas in the document, in document order (an area is never
 * moved: a moved element is laid out anew), and the order they were shown in.
 */
interface KeptAreas {
  areas: Map<string, AreaProps>;
  /** File keys, the one shown last first. */
  recent: string[];
}

const keptProps = (p: AreaProps): AreaProps => ({ ...p, active: false, menuId: null, dateTitle: null, empty: null });

/**
 * Puts the shown tab's area in the kept areas, turns the others hidden, and
 * drops the areas of tabs gone and those shown longest ago beyond the limit.
 */
function showArea(kept: KeptAreas, key: string, props: AreaProps, tabKeys: ReadonlySet<string>): void {
  for (const [k, p] of kept.areas) if (k !== key && p.active) kept.areas.set(k, keptProps(p));
  kept.areas.set(key, props);
  kept.recent = [key, ...kept.recent.filter((k) => k !== key && kept.areas.has(k))];
  for (const k of kept.areas.keys()) if (k !== key && !tabKeys.has(k)) kept.areas.delete(k);
  while (kept.areas.size > KEPT_LISTS) {
    // Areas made ready but never shown go first, then the one shown longest ago.
    const never = [...kept.areas.keys()].find((k) => !kept.recent.includes(k));
    const oldest = never ?? [...kept.recent].reverse().find((k) => k !== key && kept.areas.has(k));
    if (oldest === undefined) break;
    kept.areas.delete(oldest);
  }
  kept.recent = kept.recent.filter((k) => kept.areas.has(k));
}

/**
 * Gives the list a fixed pixel height: the room below the elements above it.
 * This engine lays a list whose height comes from the panel's flex column out
 * again, rows and all, whenever the panel is laid out (every keystroke in the
 * add form); a list of fixed height is left alone. The height follows the
 * panel and the elements above the list as their sizes change.
 */
function useFixedListHeight(
  rootRef: { current: HTMLElement | null },
  listRef: { current: HTMLElement | null },
  /** What adds or removes an element above the list (the chips, the calendar). */
  above: readonly unknown[],
) {
  useLayoutEffect(() => {
    const root = rootRef.current;
    const list = listRef.current;
    if (!root || !list || typeof ResizeObserver === 'undefined') return;
    const fit = () => {
      const room = Math.max(0, Math.floor(root.getBoundingClientRect().bottom - list.getBoundingClientRect().top));
      const height = `${room}px`;
      if (list.style.height !== height) list.style.height = height;
    };
    list.style.flex = '0 0 auto';
    const observer = new ResizeObserver(fit);
    observer.observe(root);
    for (const child of Array.from(root.children)) if (child !== list) observer.observe(child);
    fit();
    return () => observer.disconnect();
  }, above);
}

const LONG_PRESS_MS = 500;

/**
 * A long press on a row opens its menu. One set of touch listeners on the
 * list serves every row: in this engine each element given touch listeners
 * costs its own bookkeeping, which every row mounted in a scroll or a switch
 * would pay.
 */
function useLongPress(taskOfRow: (row: HTMLElement) => Task | undefined, api: RowApi) {
  const press = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  return useMemo(() => {
    const cancel = () => {
      clearTimeout(press.current);
      press.current = undefined;
    };
    const start = (e: TouchEvent) => {
      cancel();
      const row = e.target instanceof Element ? e.target.closest<HTMLElement>('.task-row[data-drag-id]') : null;
      if (!row || api.inSortMode()) return;
      const t = e.touches[0];
      const task = taskOfRow(row);
      if (!t || !task) return;
      const { clientX, clientY } = t;
      press.current = setTimeout(() => {
        press.current = undefined;
        try {
          navigator.vibrate?.(10);
        } catch {
          // No vibration on this device.
        }
        api.openMenu(clientX, clientY, task);
      }, LONG_PRESS_MS);
    };
    return { onTouchStart: start, onTouchEnd: cancel, onTouchMove: cancel };
  }, []);
}

// How long after the panel mounts the row fonts are prepared.
const FONT_WARM_DELAY_MS = 300;
// Latin and Cyrillic text for the sample of the row's text styles.
const SAMPLE_TEXT = 'Aa Яя 0';

/**
 * Lays a hidden sample of a row's text styles out once while the panel is
 * idle. The first use of each font size and weight in this engine loads the
 * font at that size (about 20 ms each here); done ahead, the first rows of a
 * list shown later do not wait for it. Done again when the font size changes.
 */
function useWarmRowFonts(rootRef: { current: HTMLElement | null }, base: number) {
  useEffect(() => {
    const timer = setTimeout(() => {
      const root = rootRef.current;
      if (!root) return;
      const sample = document.createElement('div');
      sample.setAttribute('aria-hidden', 'true');
      sample.style.cssText = 'position:absolute;top:0;left:0;visibility:hidden;pointer-events:none';
      for (const cls of ['task-description', 'task-chip', 'task-priority', 'task-created', 'task-completed-on', 'task-chip tag-due overdue']) {
        const span = document.createElement('span');
        span.className = cls;
        span.textContent = SAMPLE_TEXT;
        sample.append(span);
      }
      root.append(sample);
      void sample.offsetWidth;
      sample.remove();
    }, FONT_WARM_DELAY_MS);
    return () => clearTimeout(timer);
  }, [base]);
}

// How long the panel is left alone before the other tabs' orders are made.
const WARM_DELAY_MS = 200;

/**
 * Makes the shown order of the other task tabs, one tab per idle moment,
 * after the panel has been left alone for a while, and has `keep` lay their
 * rows out hidden: a switch to one of them then shows its list at once.
 * `keep` tells whether it changed anything.
 */
function useWarmViews(
  views: Map<string, TaskView>,
  key: string,
  view: TaskView,
  keep: (key: string, tabId: string, tasks: Task[]) => boolean,
) {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const warmOne = () => {
      const s = appStore.getState();
      for (const t of s.leftTabs) {
        const k = fileKey(t);
        const list = s.tasks?.[k];
        if (k === key || !list) continue;
        const prev = views.get(k) ?? null;
        // Only work that stays short is done ahead: a list in file order, or
        // one already sorted this way (a new filter). A sort of a large list
        // would hold the page; it waits for the switch.
        const sameSort =
          prev !== null && prev.list === list && prev.sort.field === view.sort.field && prev.sort.direction === view.sort.direction;
        if (view.sort.field !== 'file' && !sameSort) continue;
        const next = viewTasks(prev, list, view.input, view.sort);
        if (next !== prev) views.set(k, next);
        const kept = keep(k, t.id, next.tasks);
        if (next === prev && !kept) continue;
        timer = setTimeout(warmOne, 0);
        return;
      }
    };
    timer = setTimeout(warmOne, WARM_DELAY_MS);
    return () => clearTimeout(timer);
  }, [views, key, view]);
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
  const leftTabs = useStore((s) => s.leftTabs);
  const rightTabs = useStore((s) => s.rightTabs);

  const [filterOpen, setFilterOpen] = useState(false);
  const [sortOpen, setSortOpen] = useState(false);
  const [menu, setMenu] = useState<MenuState>(CLOSED_MENU);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const filterRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  useFixedListHeight(rootRef, listRef, [filters.length > 0, calendar.open]);
  const sortRef = useRef<HTMLDivElement>(null);
  const closeFilter = useToolbarPopup(filterOpen, filterRef, setFilterOpen);
  const closeSort = useToolbarPopup(sortOpen, sortRef, setSortOpen);

  // The latest values for callbacks that live as long as the panel.
  const live = useRef({ key, sortMode, filters });
  live.current = { key, sortMode, filters };

  const today = utcToday();
  // The shown order of every tab, kept between renders: a change of one task
  // updates it in place of a new filter and sort of the whole list.
  const views = useRef(new Map<string, TaskView>());
  const view = useMemo(() => {
    const input = { statusFilter, filters, searchQuery, selectedDate: calendar.selectedDate, today };
    const next = viewTasks(views.current.get(key) ?? null, list ?? NO_TASKS, input, sortConfig);
    views.current.set(key, next);
    for (const k of views.current.keys()) if (!lists?.[k]) views.current.delete(k);
    return next;
  }, [key, list, statusFilter, filters, searchQuery, calendar.selectedDate, today, sortConfig]);
  const kept = useRef<KeptAreas>({ areas: new Map(), recent: [] }).current;
  const [, keptChanged] = useReducer((n: number) => n + 1, 0);
  // A hidden area for another tab, or its rows brought up to date: done in
  // an idle moment, never while a change is shown.
  const keepArea = (k: string, tabId: string, tasks: Task[]): boolean => {
    const p = kept.areas.get(k);
    const day = utcToday();
    if (p?.active) return false;
    if (p && p.tasks === tasks && p.tabId === tabId && p.today === day) return false;
    if (!p && kept.areas.size >= KEPT_LISTS) return false;
    kept.areas.set(k, { tasks, tabId, today: day, api, menuId: null, active: false, dateTitle: null, empty: null });
    keptChanged(0);
    return true;
  };
  useWarmViews(views.current, key, view, keepArea);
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

  const shown = useRef(visible);
  shown.current = visible;
  // The task a row shows: the one at its place in the shown list (the window
  // sets `aria-posinset`) when the ids agree, so a row is found at once and
  // two tasks with one id are told apart; else the first with its id.
  const taskOfRow = (row: HTMLElement): Task | undefined => {
    // Only rows of the shown list act; the lists kept ready are hidden.
    if (!row.closest('.task-list')) return undefined;
    const id = row.dataset.dragId;
    const list = shown.current;
    const at = Number(row.getAttribute('aria-posinset')) - 1;
    return at >= 0 && list[at]?.id === id ? list[at] : list.find((t) => t.id === id);
  };
  const longPress = useLongPress(taskOfRow, api);
  const rowHandlers = useMemo(() => rowEvents(taskOfRow, api), []);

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
  const chooseSortField = (field: SortConfig['field']) => {
    const cur = appStore.getState().sortConfig ?? DEFAULT_SORT;
    if (cur.field === field) appStore.setSortConfig({ field, direction: cur.direction === 'asc' ? 'desc' : 'asc' });
    else appStore.setSortConfig({ field, direction: 'asc' });
  };

  const sizes = fontSizes(fontSize);
  useWarmRowFonts(rootRef, sizes.base);
  const sortLabel = SORT_FIELDS.find(([f]) => f === sortConfig.field)?.[1] ?? '';
  const showDateTitle = calendar.open && calendar.selectedDate;
  const tags = filterOpen ? currentTags() : null;
  const projectOptions = tags ? tags.projects.filter((p) => !filters.includes('+' + p)) : [];
  const contextOptions = tags ? tags.contexts.filter((c) => !filters.includes('@' + c)) : [];
  const leftList = leftTabs ?? [];
  const rightList = rightTabs ?? [];
  const tabLabel = (t: PanelTab) => (t.isModified ? '* ' + t.title : t.title);
  const menuTask = menu.task;
  showArea(
    kept,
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
    new Set(leftList.map(fileKey)),
  );

  return (
    <div
      ref={rootRef}
      class="todo-panel-root"
      data-drop-panel="tasks"
      style={{ '--task-font': `${sizes.base}px`, '--task-small': `${sizes.small}px`, '--task-tiny': `${sizes.tiny}px` }}
    >
      <div class="toolbar">
        <div class="status-group">
          {STATUS_OPTIONS.map(([value, label, icon]) => (
            <button
              key={value}
              type="button"
              class={statusFilter === value ? 'status-btn active' : 'status-btn'}
              title={label}
              onClick={() => appStore.setStatusFilter(value)}
            >
              <SvgIcon name={icon} size={16} />
            </button>
          ))}
        </div>
        <div class="toolbar-menu-wrap" ref={filterRef}>
          <button
            type="button"
            class={filterOpen ? 'toolbar-btn filter-btn active' : 'toolbar-btn filter-btn'}
            title="Фильтр по тегам"
            onClick={() => setFilterOpen((o) => !o)}
          >
            <SvgIcon name="filter" size={16} />
          </button>
          {filterOpen && (
            <div class="filter-menu">
              {projectOptions.length === 0 && contextOptions.length === 0 && <div class="filter-menu-empty">Нет доступных тегов</div>}
              {projectOptions.length > 0 && <div class="filter-menu-heading">Проекты (+)</div>}
              {projectOptions.map((p) => (
                <FilterOption key={'+' + p} text={'+' + p} run={() => (addFilter(p, '+'), closeFilter())} />
              ))}
              {contextOptions.length > 0 && <div class="filter-menu-heading">Контексты (@)</div>}
              {contextOptions.map((c) => (
                <FilterOption key={'@' + c} text={'@' + c} run={() => (addFilter(c, '@'), closeFilter())} />
              ))}
            </div>
          )}
        </div>
        <button
          type="button"
          class={calendar.open ? 'toolbar-btn calendar-btn active' : 'toolbar-btn calendar-btn'}
          title="Календарь"
          onClick={toggleCalendar}
        >
          <SvgIcon name="calendar" size={16} />
        </button>
        <div class="toolbar-menu-wrap" ref={sortRef}>
          <button type="button" class="toolbar-btn sort-btn" onClick={() => setSortOpen((o) => !o)}>
            {sortLabel} {sortConfig.direction === 'asc' ? '▲' : '▼'}
          </button>
          {sortOpen && (
            <div class="sort-menu">
              {SORT_FIELDS.map(([field, label]) => (
                <FilterOption
                  key={field}
                  text={label}
                  active={field === sortConfig.field}
                  run={() => (chooseSortField(field), closeSort())}
                />
              ))}
            </div>
          )}
        </div>
        <span class="task-counter">
          {visible.length} из {liveCount}
        </span>
      </div>

      {filters.length > 0 && (
        <div class="active-filters">
          {filters.map((f) => (
            <span key={f} class={f.startsWith('@') ? 'filter-chip tag-chip-context' : 'filter-chip tag-chip-project'}>
              {f}
              <button
                type="button"
                class="filter-chip-remove"
                onClick={() => appStore.setFilters((appStore.getState().filters ?? []).filter((x) => x !== f))}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      )}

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

      <div class="task-lists" ref={listRef} {...longPress} {...rowHandlers}>
        {[...kept.areas].map(([k, p]) => (
          <TaskArea key={k} {...p} />
        ))}
      </div>

      {pendingDelete !== null && (
        <ConfirmDelete
          overlayClass="confirm-overlay"
          text="Вы уверены, что хотите удалить эту задачу?"
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => {
            appStore.deleteTask(live.current.key, pendingDelete);
            setPendingDelete(null);
          }}
        />
      )}

      {menu.visible && menuTask && (
        <Menu x={menu.x} y={menu.y} class="task-context-menu" anyClickCloses onClose={() => setMenu(CLOSED_MENU)}>
          <MenuItem class="task-menu-item" onSelect={() => appStore.taskToNote(menuTask.id)}>
            <SvgIcon name="arrowRight" size={14} />
            Перенести в активные заметки
          </MenuItem>
          <div class="menu-separator" />
          <MenuItem class="task-menu-item" onSelect={() => appStore.setSortMode('tasks')}>
            Сортировка…
          </MenuItem>
          {leftList.length > 1 && (
            <>
              <div class="menu-separator" />
              <div class="menu-heading">Вкладки задач:</div>
              {leftList.map((t) => (
                <MenuItem key={t.id} class="task-menu-item" onSelect={() => appStore.moveTaskToTab(menuTask.id, t.id)}>
                  {tabLabel(t)}
                </MenuItem>
              ))}
            </>
          )}
          {rightList.length > 0 && (
            <>
              <div class="menu-separator" />
              <div class="menu-heading">Вкладки заметок:</div>
              {rightList.map((t) => (
                <MenuItem key={t.id} class="task-menu-item" onSelect={() => appStore.taskToNote(menuTask.id, t.id)}>
                  {tabLabel(t)}
                </MenuItem>
              ))}
            </>
          )}
        </Menu>
      )}
    </div>
  );
}

function FilterOption({ text, run, active }: { text: string; run: () => void; active?: boolean }) {
  return (
    <div
      class={active ? 'tag-option active' : 'tag-option'}
      role="menuitem"
      tabIndex={0}
      onClick={run}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          run();
        }
      }}
    >
      {text}
    </div>
  );
}
