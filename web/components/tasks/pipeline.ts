// Which tasks the task panel shows and in what order: the status, tag,
// search and date steps and the sort, as plain functions of their inputs.
import type { SortConfig, Task } from '../../store';
import { replacedFrom } from '../../store/records';
import { sameKeysAs } from '../window/Windowed';
import { messages } from '../../store/messages';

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

/** The status step alone, or null when every task passes it. */
function statusStep({ statusFilter, selectedDate, today }: PipelineInput): ((t: Task) => boolean) | null {
  if (statusFilter === 'completed') return (t) => t.completed;
  if (statusFilter !== 'active') return null;
  // A task starting later is left out, unless a date is chosen.
  if (selectedDate) return (t) => !t.completed;
  return (t) => {
    if (t.completed) return false;
    const start = t.threshold || t.tags.t;
    return !start || start <= today;
  };
}

/** The tag, search and date steps, or null when every task passes them. */
function otherSteps({ filters, searchQuery, selectedDate }: PipelineInput): ((t: Task) => boolean) | null {
  const needle = searchQuery.toLowerCase();
  if (filters.length === 0 && needle === '' && !selectedDate) return null;
  return (t) => {
    for (const f of filters) if (!matchesFilter(t, f)) return false;
    if (needle !== '' && !matchesSearch(t, needle)) return false;
    if (selectedDate && t.tags.due !== selectedDate && startDate(t) !== selectedDate) return false;
    return true;
  };
}

/** Whether a live task passes steps 1 to 5 of the list pipeline. */
function matcher(input: PipelineInput): (t: Task) => boolean {
  const status = statusStep(input);
  const others = otherSteps(input);
  if (!status) return others ?? (() => true);
  if (!others) return status;
  return (t) => status(t) && others(t);
}

/** Steps 1 to 5 of the list pipeline: everything but the sort. */
export function filterTasks(live: readonly Task[], input: PipelineInput): Task[] {
  return live.filter(matcher(input));
}

// One collator in the web view's own locale, made once.
let collator: Intl.Collator | null = null;
// Equal texts need no collator: lists often hold the same text many times
// (repeated tasks), and a call into the collator costs far more than the check.
const compareText = (a: string, b: string) => (a === b ? 0 : (collator ??= new Intl.Collator()).compare(a, b));

/** The value a sort compares, read once per task. */
type SortKey = string | number | null | undefined;

function keyOf(t: Task, field: SortConfig['field']): SortKey {
  switch (field) {
    case 'file':
      return t.fileOrder ?? -1;
    case 'alphabet':
      return t.description ?? '';
    case 'date':
      return t.tags.due;
    case 'priority':
      return t.priority;
    default:
      return 0;
  }
}

/** Compares two sort keys of a field; 0 for equal ones (their order then decides). */
function keyComparer({ field, direction }: SortConfig): (a: SortKey, b: SortKey) => number {
  const d = direction === 'desc' ? -1 : 1;
  switch (field) {
    case 'file':
      return (a, b) => d * ((a as number) - (b as number));
    case 'alphabet':
      return (a, b) => d * compareText(a as string, b as string);
    case 'date':
    case 'priority':
      // Values missing on one side go last in either direction.
      return (a, b) => {
        if (!a) return b ? 1 : 0;
        if (!b) return -1;
        return d * compareText(a as string, b as string);
      };
    default:
      return () => 0;
  }
}

/** The order of a sort: indexes into `list`; stable, so equal tasks keep their order. */
function sortOrder(list: readonly Task[], sort: SortConfig): number[] | null {
  const n = list.length;
  const compare = keyComparer(sort);
  const keys = list.map((t) => keyOf(t, sort.field));
  let sorted = true;
  for (let i = 1; i < n && sorted; i++) if (compare(keys[i - 1], keys[i]) > 0) sorted = false;
  if (sorted) return null;
  const order = identityOrder(n);
  order.sort((a, b) => compare(keys[a], keys[b]) || a - b);
  return order;
}

/** The sort of the list, in place: stable, so equal tasks keep their order. */
export function sortTasks(list: Task[], sort: SortConfig): Task[] {
  const order = sortOrder(list, sort);
  if (!order) return list;
  const copy = list.slice();
  for (let i = 0; i < list.length; i++) list[i] = copy[order[i]];
  return list;
}

/** The tasks the panel shows, in order. */
export function visibleTasks(live: readonly Task[], input: PipelineInput, sort: SortConfig): Task[] {
  return sortTasks(filterTasks(live, input), sort);
}

/**
 * The shown order of one tab, kept from one state of its list to the next:
 * the whole live list sorted, and the tasks of it that pass the filters,
 * each beside the tasks' relative places in the list (for equal sort keys).
 */
export interface TaskView {
  list: readonly Task[];
  input: PipelineInput;
  sort: SortConfig;
  /** Every live task, sorted. */
  sorted: Task[];
  sortedPlace: number[];
  /** The tasks shown: `sorted` filtered. */
  tasks: Task[];
  taskPlace: number[];
}

const sameInput = (a: PipelineInput, b: PipelineInput) =>
  a.statusFilter === b.statusFilter &&
  a.searchQuery === b.searchQuery &&
  a.selectedDate === b.selectedDate &&
  a.today === b.today &&
  a.filters.length === b.filters.length &&
  a.filters.every((f, i) => f === b.filters[i]);

const sameSort = (a: SortConfig, b: SortConfig) => a.field === b.field && a.direction === b.direction;

/** The one place where two lists differ by a replaced, added or removed record, else null. */
export function singleChange<T>(before: readonly T[], after: readonly T[]): { kind: 'replace' | 'insert' | 'remove'; at: number } | null {
  // A list the store made by replacing one record says where.
  const known = replacedFrom(after);
  if (known && known.from === before) return { kind: 'replace', at: known.at };
  const shift = after.length - before.length;
  if (shift < -1 || shift > 1) return null;
  const n = Math.min(before.length, after.length);
  let at = 0;
  while (at < n && before[at] === after[at]) at++;
  if (shift === 0 && at === n) return null;
  const kind = shift === 0 ? 'replace' : shift === 1 ? 'insert' : 'remove';
  // The rest must line up again past the changed place.
  const from = kind === 'insert' ? at : at + 1;
  for (let i = from; i < before.length; i++) if (before[i] !== after[i + shift]) return null;
  return { kind, at };
}

function identityOrder(n: number): number[] {
  const order: number[] = [];
  for (let i = 0; i < n; i++) order.push(i);
  return order;
}

/** Whether every live task passes steps 1 to 5 under this input. */
const passesAll = (input: PipelineInput) =>
  input.statusFilter !== 'active' &&
  input.statusFilter !== 'completed' &&
  input.filters.length === 0 &&
  input.searchQuery === '' &&
  !input.selectedDate;

/**
 * A sorted list in the other direction of the same field: the runs of equal
 * keys in reverse order, each run in its own order (equal tasks keep their
 * relative places), and tasks without a date or priority still last.
 */
function turnedRound(sorted: readonly Task[], places: readonly number[], sort: SortConfig): [Task[], number[]] {
  const compare = keyComparer(sort);
  const keys = sorted.map((t) => keyOf(t, sort.field));
  // Tasks missing the value sort last either way: they stay at the end.
  let end = sorted.length;
  if (sort.field === 'date' || sort.field === 'priority') while (end > 0 && !keys[end - 1]) end--;
  const tasks: Task[] = [];
  const taskPlaces: number[] = [];
  let to = end;
  while (to > 0) {
    let from = to - 1;
    while (from > 0 && compare(keys[from - 1], keys[from]) === 0) from--;
    for (let i = from; i < to; i++) {
      tasks.push(sorted[i]);
      taskPlaces.push(places[i]);
    }
    to = from;
  }
  for (let i = end; i < sorted.length; i++) {
    tasks.push(sorted[i]);
    taskPlaces.push(places[i]);
  }
  return [tasks, taskPlaces];
}

/**
 * The last few filtered lists of each sorted list, by filter input: going
 * back to a filter shown a moment ago (all, active, all again) shows its list
 * again without a pass over every task. Sorted lists are never changed in
 * place, so a kept list stays right for as long as its sorted list lives.
 */
const filteredBefore = new WeakMap<readonly Task[], Array<{ key: string; tasks: Task[]; taskPlace: number[] }>>();
const FILTERS_KEPT = 3;
const keyOfInput = (i: PipelineInput) => JSON.stringify([i.statusFilter, i.filters, i.searchQuery, i.selectedDate, i.today]);

/** The tasks of the status step of each sorted list, by status (kept as `filteredBefore`). */
const statusBefore = new WeakMap<readonly Task[], Array<{ key: string; tasks: Task[]; taskPlace: number[] }>>();

/** The tasks of a list that pass, with their places. */
function pick(list: readonly Task[], places: readonly number[], passes: (t: Task) => boolean): [Task[], number[]] {
  const tasks: Task[] = [];
  const taskPlace: number[] = [];
  for (let i = 0; i < list.length; i++) {
    if (passes(list[i])) {
      tasks.push(list[i]);
      taskPlace.push(places[i]);
    }
  }
  return [tasks, taskPlace];
}

function fullView(list: readonly Task[], input: PipelineInput, sort: SortConfig, prev: TaskView | null): TaskView {
  let sorted: Task[];
  let sortedPlace: number[];
  if (prev && prev.list === list && sameSort(prev.sort, sort)) {
    // Only the filters changed: the sorted list is filtered again.
    sorted = prev.sorted;
    sortedPlace = prev.sortedPlace;
  } else if (prev && prev.list === list && prev.sort.field === sort.field) {
    // Only the direction changed: the sorted list turned round, without a new sort.
    [sorted, sortedPlace] = turnedRound(prev.sorted, prev.sortedPlace, sort);
  } else {
    const live = liveTasks(list);
    const order = sortOrder(live, sort);
    sorted = order ? order.map((i) => live[i]) : live.slice();
    sortedPlace = order ?? identityOrder(live.length);
  }
  // Nothing filtered out: the shown tasks are the sorted ones, shared (views are never changed in place).
  if (passesAll(input)) return { list, input, sort, sorted, sortedPlace, tasks: sorted, taskPlace: sortedPlace };
  const known = filteredBefore.get(sorted);
  const inputKey = keyOfInput(input);
  const hit = known?.find((f) => f.key === inputKey);
  if (hit) return { list, input, sort, sorted, sortedPlace, tasks: hit.tasks, taskPlace: hit.taskPlace };
  // The status step first, its result kept per sorted list: a change of the
  // tag filters or the search reads only the tasks of the status shown.
  let base = sorted;
  let basePlace = sortedPlace;
  const status = statusStep(input);
  if (status) {
    const statusKey = JSON.stringify([input.statusFilter, !!input.selectedDate, input.today]);
    const before = statusBefore.get(sorted);
    const hit = before?.find((f) => f.key === statusKey);
    if (hit) {
      base = hit.tasks;
      basePlace = hit.taskPlace;
    } else {
      [base, basePlace] = pick(sorted, sortedPlace, status);
      statusBefore.set(sorted, [{ key: statusKey, tasks: base, taskPlace: basePlace }, ...(before ?? [])].slice(0, FILTERS_KEPT));
    }
  }
  const others = otherSteps(input);
  const [tasks, taskPlace] = others ? pick(base, basePlace, others) : [base, basePlace];
  const kept = [{ key: inputKey, tasks, taskPlace }, ...(known ?? [])].slice(0, FILTERS_KEPT);
  filteredBefore.set(sorted, kept);
  return { list, input, sort, sorted, sortedPlace, tasks, taskPlace };
}

/**
 * The tab's shown tasks for a new state: the previous view updated in place
 * of a new filter and sort when only one task was replaced, added or removed
 * and the filters and sort are the same; computed again otherwise.
 */
export function viewTasks(prev: TaskView | null, list: readonly Task[], input: PipelineInput, sort: SortConfig): TaskView {
  if (!prev || !sameInput(prev.input, input) || !sameSort(prev.sort, sort)) return fullView(list, input, sort, prev);
  if (prev.list === list) return prev;
  const change = singleChange(prev.list, list);
  if (!change) return fullView(list, input, sort, null);
  const gone = change.kind === 'insert' ? null : prev.list[change.at];
  const added = change.kind === 'remove' || list[change.at].del ? null : list[change.at];
  const goneAt = gone ? prev.sorted.indexOf(gone) : -1;
  let place = 0;
  if (added) {
    if (goneAt >= 0) place = prev.sortedPlace[goneAt];
    else {
      // Between the places of its nearest live neighbours in the list.
      const placeOf = (t: Task) => {
        const i = prev.sorted.indexOf(t);
        return i < 0 ? null : prev.sortedPlace[i];
      };
      let below: number | null = null;
      let above: number | null = null;
      for (let i = change.at - 1; i >= 0 && below === null; i--) below = list[i].del ? null : placeOf(list[i]);
      for (let i = change.at + 1; i < list.length && above === null; i++) above = list[i].del ? null : placeOf(list[i]);
      place = below === null ? (above === null ? 0 : above - 1) : above === null ? below + 1 : (below + above) / 2;
      if (place === below || place === above) return fullView(list, input, sort, null);
    }
  }
  const compare = keyComparer(sort);
  const addedKey = added ? keyOf(added, sort.field) : null;
  /** Whether the added task sorts where the task at `i` of a sorted list is. */
  const fitsAt = (arr: Task[], i: number) => {
    const before = i > 0 ? compare(keyOf(arr[i - 1], sort.field), addedKey) : -1;
    const after = i + 1 < arr.length ? compare(addedKey, keyOf(arr[i + 1], sort.field)) : -1;
    return before < 0 && after < 0;
  };
  /**
   * Takes the gone task out of a sorted list and puts the added one in: one
   * copy of the list, the tasks between the two places moved by one.
   */
  const edit = (arr: Task[], places: number[], keep: boolean): [Task[], number[]] => {
    const from = gone ? (arr === prev.sorted ? goneAt : arr.indexOf(gone)) : -1;
    const next = arr.slice();
    if (from >= 0 && added && keep && places[from] === place && fitsAt(arr, from)) {
      // A task changed in place: the places are the same, and shared.
      next[from] = added;
      if (added.id === gone!.id) sameKeysAs(next, arr);
      return [next, places];
    }
    const nextPlaces = places.slice();
    if (!(added && keep)) {
      if (from >= 0) {
        next.copyWithin(from, from + 1);
        nextPlaces.copyWithin(from, from + 1);
        next.length--;
        nextPlaces.length--;
      }
      return [next, nextPlaces];
    }
    // Where the added task goes among the others, the gone one left out.
    const count = arr.length - (from >= 0 ? 1 : 0);
    const at = (m: number) => (from >= 0 && m >= from ? m + 1 : m);
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const c = compare(keyOf(arr[at(mid)], sort.field), addedKey);
      if (c < 0 || (c === 0 && places[at(mid)] < place)) lo = mid + 1;
      else hi = mid;
    }
    if (from < 0) {
      next.push(added);
      nextPlaces.push(place);
      next.copyWithin(lo + 1, lo, next.length - 1);
      nextPlaces.copyWithin(lo + 1, lo, nextPlaces.length - 1);
    } else if (lo < from) {
      next.copyWithin(lo + 1, lo, from);
      nextPlaces.copyWithin(lo + 1, lo, from);
    } else if (lo > from) {
      next.copyWithin(from, from + 1, lo + 1);
      nextPlaces.copyWithin(from, from + 1, lo + 1);
    }
    next[lo] = added;
    nextPlaces[lo] = place;
    return [next, nextPlaces];
  };
  const [sorted, sortedPlace] = edit(prev.sorted, prev.sortedPlace, true);
  // Nothing filtered out (see fullView): the shown tasks stay the sorted ones.
  if (prev.tasks === prev.sorted) return { list, input, sort, sorted, sortedPlace, tasks: sorted, taskPlace: sortedPlace };
  const [tasks, taskPlace] = edit(prev.tasks, prev.taskPlace, added !== null && matcher(input)(added));
  return { list, input, sort, sorted, sortedPlace, tasks, taskPlace };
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
  if (liveCount === 0) return messages.tasks.emptyList;
  if (selectedDate) return messages.tasks.emptyDate;
  return messages.tasks.emptyFiltered;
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
