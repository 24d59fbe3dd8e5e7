// The task panel's list area: the shown order of every task tab, the rows in
// view of each list, the areas of the tabs kept ready beside the shown one
// and their warm-up, the list's fixed height, the sample rows laid out ahead
// and the long press on a row.
import { render } from 'preact';
import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { parseTaskLine, utcToday } from '../../model';
import { appStore, fileKey, type PanelTab, type SortConfig, type Task, type TaskLists } from '../../store';
import { SvgIcon } from '../frame/SvgIcon';
import { useDraggedId } from '../dnd';
import { Windowed } from '../window/Windowed';
import { afterShown } from '../window/afterShown';
import { useTaskInputs } from './holder';
import { russianDate, viewTasks, type TaskView } from './pipeline';
import { rowEvents, TaskRow, type RowApi } from './TaskRow';
import { messages } from '../../store/messages';

const NO_TASKS: Task[] = [];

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
export interface AreaProps {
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
          <span class="cal-date-label">{messages.tasks.dateTitle(russianDate(p.dateTitle))}</span>
          <span class="cal-date-badge">{p.tasks.length}</span>
          <button
            type="button"
            class="cal-date-clear"
            title={messages.tasks.clearDate}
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

/** What the shown order of a list is made from, besides the list. */
export interface ViewInputs {
  statusFilter: string;
  filters: string[];
  searchQuery: string;
  selectedDate: string | null;
  today: string;
  sortConfig: SortConfig;
}

/**
 * The shown order of the tab under `key`, and that of every tab, kept
 * between renders: a change of one task updates it in place of a new filter
 * and sort of the whole list.
 */
export function useTaskViews(key: string, lists: TaskLists | undefined, inputs: ViewInputs) {
  const list = lists?.[key];
  const { statusFilter, filters, searchQuery, selectedDate, today, sortConfig } = inputs;
  const views = useRef(new Map<string, TaskView>());
  const view = useMemo(() => {
    const input = { statusFilter, filters, searchQuery, selectedDate, today };
    const next = viewTasks(views.current.get(key) ?? null, list ?? NO_TASKS, input, sortConfig);
    views.current.set(key, next);
    for (const k of views.current.keys()) if (!lists?.[k]) views.current.delete(k);
    return next;
  }, [key, list, statusFilter, filters, searchQuery, selectedDate, today, sortConfig]);
  return { views: views.current, view };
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

/**
 * The list areas to render: the shown tab's (`shown`, under `key`) and the
 * hidden areas of the tabs shown last or made ready in an idle moment.
 */
export function useKeptAreas(
  key: string,
  shown: AreaProps,
  tabs: readonly PanelTab[],
  views: Map<string, TaskView>,
  view: TaskView,
): ReadonlyMap<string, AreaProps> {
  const kept = useRef<KeptAreas>({ areas: new Map(), recent: [] }).current;
  const [, keptChanged] = useReducer((n: number) => n + 1, 0);
  const { api } = shown;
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
  useWarmViews(views, key, view, keepArea);
  showArea(kept, key, shown, new Set(tabs.map(fileKey)));
  return kept.areas;
}

/**
 * Gives the list a fixed pixel height: the room below the elements above it.
 * This engine lays a list whose height comes from the panel's flex column out
 * again, rows and all, whenever the panel is laid out (every keystroke in the
 * add form); a list of fixed height is left alone. The height follows the
 * panel and the elements above the list as their sizes change.
 */
export function useFixedListHeight(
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

// How long after the panel mounts the sample rows are laid out.
const WARM_ROWS_DELAY_MS = 300;
// Every Latin and Cyrillic letter and digit, for the sample rows' texts.
const LETTERS = 'AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz АаБбВвГгДдЕеЁёЖжЗзИиЙйКкЛлМмНнОоПпРрСсТтУуФфХхЦцЧчШшЩщЪъЫыЬьЭэЮюЯя 0123456789';
const WORD = LETTERS.replace(/ /g, '');
// A row with every part a row may show, and a completed one with an overdue date.
const SAMPLE_ROWS = [
  `(A) 2024-01-02 ${LETTERS} +${WORD} @${WORD} due:2024-01-03 t:2024-01-01 rec:1w k:v`,
  `x 2024-01-04 2024-01-02 ${LETTERS} +a @b due:2000-01-01`,
];

/**
 * Renders two sample rows hidden and lays them out once while the panel is
 * idle, then takes them away in the same task. The first rows this engine
 * lays out pay for loading each font at its size (about 20 ms each here),
 * for the first measure of each letter and the first match of the rows'
 * style rules, and the row code runs slowly on its first calls; done ahead,
 * the first list shown later (a tab's first render, a filter taken off an
 * empty list) does not wait for any of it. Done again when the font size
 * changes.
 */
export function useWarmRows(rootRef: { current: HTMLElement | null }, base: number, api: RowApi) {
  useEffect(() => {
    const timer = setTimeout(() => {
      const root = rootRef.current;
      if (!root) return;
      // A kept list's box: contained, so the sample does not lay the panel out again.
      const sample = document.createElement('div');
      sample.className = 'task-list-kept';
      sample.setAttribute('aria-hidden', 'true');
      sample.style.cssText = 'position:absolute;top:0;left:0;right:0;visibility:hidden;pointer-events:none';
      root.append(sample);
      const today = utcToday();
      render(
        <div class="window-rows">
          {SAMPLE_ROWS.map((line, i) => (
            <TaskRow key={i} task={parseTaskLine(line, `sample-${i}`)} tabId="" today={today} editing={false} api={api} />
          ))}
        </div>,
        sample,
      );
      void sample.offsetWidth;
      render(null, sample);
      sample.remove();
    }, WARM_ROWS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [base]);
}

/**
 * The element holding the list areas, with the listeners that serve every
 * row of the shown list: its rows' clicks, keys and menus, and the long press.
 */
export function ListAreas(props: {
  listRef: { current: HTMLDivElement | null };
  areas: ReadonlyMap<string, AreaProps>;
  /** The shown list's tasks in their shown order. */
  shown: Task[];
  api: RowApi;
}) {
  const { api } = props;
  const shown = useRef(props.shown);
  shown.current = props.shown;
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
  return (
    <div class="task-lists" ref={props.listRef} {...longPress} {...rowHandlers}>
      {[...props.areas].map(([k, p]) => (
        <TaskArea key={k} {...p} />
      ))}
    </div>
  );
}
