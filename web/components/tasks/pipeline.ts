// Which tasks the task panel shows and in what order: the status, tag,
// search and date steps and the sort, as plain functions of their inputs.
import type { SortConfig, Task } from '../../store';

export interface PipelineInput {
  statusFilter: string;
  filters: readonly string[];
  searchQuery: string;
  selectedDate: string | null;
  /** UTC today, YYYY-MM-DD: the date task dates are compared with. */
  today: string;
}

/** The tab's tasks without tombstones, in stored order. */
export function liveTasks(list: readonly Task[] | undefined): Task[] {
  if (!list) return [];
  return list.some((t) => t.del) ? list.filter((t) => !t.del) : (list as Task[]);
}

/** A task's start date: its threshold, else a "t" tag. */
export function startDate(task: Task): string | null {
  return task.threshold || task.tags.t || null;
}

function matchesFilter(task: Task, filter: string): boolean {
  if (filter.startsWith('+')) return task.projects.includes(filter.slice(1));
  if (filter.startsWith('@')) return task.contexts.includes(filter.slice(1));
  return true;
}

function matchesSearch(task: Task, needle: string): boolean {
  return (
    task.description.toLowerCase().includes(needle) ||
    task.projects.some((p) => p.toLowerCase().includes(needle)) ||
    task.contexts.some((c) => c.toLowerCase().includes(needle))
  );
}

/** Steps 1 to 5 of the list pipeline: everything but the sort. */
export function filterTasks(live: readonly Task[], input: PipelineInput): Task[] {
  const { statusFilter, filters, searchQuery, selectedDate, today } = input;
  const needle = searchQuery.toLowerCase();
  return live.filter((t) => {
    if (statusFilter === 'active') {
      if (t.completed) return false;
      if (!selectedDate) {
        const start = startDate(t);
        if (start && start > today) return false;
      }
    } else if (statusFilter === 'completed' && !t.completed) {
      return false;
    }
    for (const f of filters) if (!matchesFilter(t, f)) return false;
    if (needle !== '' && !matchesSearch(t, needle)) return false;
    if (selectedDate && t.tags.due !== selectedDate && startDate(t) !== selectedDate) return false;
    return true;
  });
}

// One collator in the web view's own locale, made once.
let collator: Intl.Collator | null = null;
const compareText = (a: string, b: string) => (collator ??= new Intl.Collator()).compare(a, b);

/** Values missing on one side go last in either direction. */
function presentFirst(a: string | null | undefined, b: string | null | undefined, d: number): number {
  if (!a) return b ? 1 : 0;
  if (!b) return -1;
  return d * compareText(a, b);
}

/** The sort of the list: stable, so equal tasks keep their order. */
export function sortTasks(list: Task[], { field, direction }: SortConfig): Task[] {
  const d = direction === 'desc' ? -1 : 1;
  switch (field) {
    case 'file':
      return list.sort((a, b) => d * ((a.fileOrder ?? -1) - (b.fileOrder ?? -1)));
    case 'alphabet':
      return list.sort((a, b) => d * compareText(a.description ?? '', b.description ?? ''));
    case 'date':
      return list.sort((a, b) => presentFirst(a.tags.due, b.tags.due, d));
    case 'priority':
      return list.sort((a, b) => presentFirst(a.priority, b.priority, d));
    default:
      return list;
  }
}

/** The tasks the panel shows, in order. */
export function visibleTasks(live: readonly Task[], input: PipelineInput, sort: SortConfig): Task[] {
  return sortTasks(filterTasks(live, input), sort);
}

export interface AllTags {
  projects: string[];
  contexts: string[];
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Distinct project and context names of every live task of every list, in code-unit order. */
export function allTags(lists: Record<string, readonly Task[]>): AllTags {
  const projects = new Set<string>();
  const contexts = new Set<string>();
  for (const key of Object.keys(lists)) {
    for (const t of lists[key] ?? []) {
      if (t.del) continue;
      for (const p of t.projects) projects.add(p);
      for (const c of t.contexts) contexts.add(c);
    }
  }
  return { projects: [...projects].sort(byCodeUnits), contexts: [...contexts].sort(byCodeUnits) };
}

/** Due and start dates of the live tasks, distinct, in first-seen order. */
export function calendarTaskDates(live: readonly Task[]): string[] {
  const dates = new Set<string>();
  for (const t of live) {
    if (t.tags.due) dates.add(t.tags.due);
    if (t.threshold) dates.add(t.threshold);
  }
  return [...dates];
}

/** Colour of a priority letter's square: red, orange or green, from the theme's table. */
export function priorityColor(letter: string): string {
  if (letter <= 'C') return 'var(--priority-high)';
  if (letter <= 'G') return 'var(--priority-mid)';
  return 'var(--priority-low)';
}

/** Base, small and tiny font sizes in pixels from the font-size setting. */
export function fontSizes(setting: number | undefined): { base: number; small: number; tiny: number } {
  const base = setting || 13;
  return { base, small: Math.max(base - 2, 9), tiny: Math.max(base - 3, 9) };
}

/** The line shown in place of an empty list. */
export function emptyText(liveCount: number, selectedDate: string | null): string {
  if (liveCount === 0) return 'Нет задач. Добавьте первую задачу выше.';
  if (selectedDate) return 'Нет дел на эту дату.';
  return 'Нет задач по выбранным фильтрам.';
}

/** A YYYY-MM-DD text written in Russian: 5 мая 2024 г. */
export function russianDate(date: string): string {
  const [y, m, d] = date.split('-').map(Number);
  const local = new Date(y, m - 1, d);
  local.setFullYear(y);
  return local.toLocaleDateString('ru-RU', { day: 'numeric', month: 'long', year: 'numeric' });
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** A local date as YYYY-MM-DD. */
export function localDateText(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}
