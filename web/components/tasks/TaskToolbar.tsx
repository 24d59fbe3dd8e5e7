// The task panel's tool bar (status buttons, the tag filter and sort
// pop-up lists, the calendar button, the counter) and the chips of the
// active tag filters below it.
import { useRef, useState } from 'preact/hooks';
import { appStore, type SortConfig } from '../../store';
import { usePopup } from '../frame/layers';
import { SvgIcon } from '../frame/SvgIcon';
import type { AllTags } from './pipeline';
import { messages } from '../../store/messages';

const STATUS_OPTIONS = [
  ['all', messages.tasks.statusAll, 'list'],
  ['active', messages.tasks.statusActive, 'circle'],
  ['completed', messages.tasks.statusCompleted, 'checkSquare'],
] as const;

const SORT_FIELDS: ReadonlyArray<readonly [SortConfig['field'], string]> = [
  ['file', messages.tasks.sortByFile],
  ['alphabet', messages.tasks.sortByAlphabet],
  ['date', messages.tasks.sortByDate],
  ['priority', messages.tasks.sortByPriority],
];

export const DEFAULT_SORT: SortConfig = { field: 'file', direction: 'asc' };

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

const chooseSortField = (field: SortConfig['field']) => {
  const cur = appStore.getState().sortConfig ?? DEFAULT_SORT;
  if (cur.field === field) appStore.setSortConfig({ field, direction: cur.direction === 'asc' ? 'desc' : 'asc' });
  else appStore.setSortConfig({ field, direction: 'asc' });
};

export function TaskToolbar(props: {
  statusFilter: string;
  sortConfig: SortConfig;
  filters: string[];
  calendarOpen: boolean;
  /** The rows shown and the live tasks of the list, for the counter. */
  shown: number;
  total: number;
  allTags: () => AllTags;
  addFilter(name: string, prefix: '+' | '@'): void;
  onCalendar(): void;
}) {
  const { statusFilter, sortConfig, filters, addFilter } = props;
  const [filterOpen, setFilterOpen] = useState(false);
  const [sortOpen, setSortOpen] = useState(false);
  const filterRef = useRef<HTMLDivElement>(null);
  const sortRef = useRef<HTMLDivElement>(null);
  const closeFilter = useToolbarPopup(filterOpen, filterRef, setFilterOpen);
  const closeSort = useToolbarPopup(sortOpen, sortRef, setSortOpen);

  const sortLabel = SORT_FIELDS.find(([f]) => f === sortConfig.field)?.[1] ?? '';
  const tags = filterOpen ? props.allTags() : null;
  const projectOptions = tags ? tags.projects.filter((p) => !filters.includes('+' + p)) : [];
  const contextOptions = tags ? tags.contexts.filter((c) => !filters.includes('@' + c)) : [];

  return (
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
          title={messages.tasks.tagFilter}
          onClick={() => setFilterOpen((o) => !o)}
        >
          <SvgIcon name="filter" size={16} />
        </button>
        {filterOpen && (
          <div class="filter-menu">
            {projectOptions.length === 0 && contextOptions.length === 0 && <div class="filter-menu-empty">{messages.tasks.noTags}</div>}
            {projectOptions.length > 0 && <div class="filter-menu-heading">{messages.common.projects}</div>}
            {projectOptions.map((p) => (
              <FilterOption key={'+' + p} text={'+' + p} run={() => (addFilter(p, '+'), closeFilter())} />
            ))}
            {contextOptions.length > 0 && <div class="filter-menu-heading">{messages.common.contexts}</div>}
            {contextOptions.map((c) => (
              <FilterOption key={'@' + c} text={'@' + c} run={() => (addFilter(c, '@'), closeFilter())} />
            ))}
          </div>
        )}
      </div>
      <button
        type="button"
        class={props.calendarOpen ? 'toolbar-btn calendar-btn active' : 'toolbar-btn calendar-btn'}
        title={messages.tasks.calendar}
        onClick={props.onCalendar}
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
      <span class="task-counter">{messages.tasks.counter(props.shown, props.total)}</span>
    </div>
  );
}

/** The chips of the active tag filters; each one's cross removes it. */
export function ActiveFilters({ filters }: { filters: string[] }) {
  if (filters.length === 0) return null;
  return (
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
