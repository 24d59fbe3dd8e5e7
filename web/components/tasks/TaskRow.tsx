// One row of the task list, and the inline editor that replaces its display.
import { memo } from 'preact/compat';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { Task } from '../../store';
import { SvgIcon } from '../frame/SvgIcon';
import { CONTEXT_TAGS, PROJECT_TAGS, TagInput } from '../tags/TagInput';
import { escapeCancels, focusAtEnd } from '../frame/editing';
import { isComposing } from '../tags/tags';
import { PRIORITY_CHOICES, RECURRENCE_CHOICES, type EditInputs } from './forms';
import { taskInputs, useTaskInputs } from './holder';
import { priorityColor, type AllTags } from './pipeline';
import { messages } from '../../store/messages';

/** What rows call back into the panel; one object for the panel's lifetime. */
export interface RowApi {
  toggleComplete(task: Task): void;
  startEdit(task: Task): void;
  saveEdit(task: Task): void;
  cancelEdit(): void;
  requestDelete(id: string): void;
  addFilter(name: string, prefix: '+' | '@'): void;
  openMenu(x: number, y: number, task: Task): void;
  inSortMode(): boolean;
  allTags(): AllTags;
}

const HIDDEN_TAGS = new Set(['due', 'rec', 't', 'mod', 'del']);

/** The list element's handlers for the rows' own actions; see `rowEvents`. */
export interface RowEvents {
  onClick(e: MouseEvent): void;
  onDblClick(e: MouseEvent): void;
  onContextMenu(e: MouseEvent): void;
  onKeyDown(e: KeyboardEvent): void;
}

/**
 * One set of listeners on the list serves the rows' clicks, double clicks,
 * menus and keys: in this engine each element given listeners of its own
 * costs bookkeeping that every row mounted in a scroll or a tab switch pays.
 * Each handler finds the row, and the part of it, the event came from.
 */
export function rowEvents(taskOfRow: (row: HTMLElement) => Task | undefined, api: RowApi): RowEvents {
  const rowOf = (e: Event) => {
    const target = e.target instanceof Element ? e.target : null;
    const row = target?.closest<HTMLElement>('.task-row[data-drag-id]');
    const task = row ? taskOfRow(row) : undefined;
    return row && task ? { target: target!, row, task } : null;
  };
  // A project or context chip of the row's display (not one of the editor's).
  const chipOf = (target: Element, row: HTMLElement) => {
    const chip = target.closest<HTMLElement>('.tag-chip-project, .tag-chip-context');
    if (!chip || !row.contains(chip) || !chip.parentElement?.classList.contains('task-display')) return null;
    const text = chip.textContent ?? '';
    return { name: text.slice(1), prefix: (text[0] === '@' ? '@' : '+') as '+' | '@' };
  };
  const checkboxOf = (target: Element, row: HTMLElement) => {
    const box = target.closest('.task-checkbox');
    return box !== null && box.parentElement === row;
  };
  return {
    onClick(e) {
      const hit = rowOf(e);
      if (!hit) return;
      const { target, row, task } = hit;
      if (checkboxOf(target, row)) {
        api.toggleComplete(task);
        return;
      }
      const chip = chipOf(target, row);
      if (chip) {
        api.addFilter(chip.name, chip.prefix);
        return;
      }
      const del = target.closest('.task-delete-btn');
      if (del && del.parentElement === row) api.requestDelete(task.id);
    },
    onDblClick(e) {
      const hit = rowOf(e);
      const display = hit?.target.closest('.task-display');
      if (hit && display && display.parentElement?.parentElement === hit.row) api.startEdit(hit.task);
    },
    onContextMenu(e) {
      const hit = rowOf(e);
      if (!hit) return;
      e.preventDefault();
      e.stopPropagation();
      api.openMenu(e.clientX, e.clientY, hit.task);
    },
    onKeyDown(e) {
      const hit = rowOf(e);
      if (!hit) return;
      const { target, row, task } = hit;
      if (checkboxOf(target, row)) {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          api.toggleComplete(task);
        }
        return;
      }
      const chip = e.key === 'Enter' ? chipOf(target, row) : null;
      if (chip) {
        e.preventDefault();
        api.addFilter(chip.name, chip.prefix);
      }
    },
  };
}

/**
 * Grows a text area to its content, up to 70 % of the window height. While
 * it is measured at its natural height its parent keeps its size, so the
 * list below is not laid out again unless the height really changes.
 */
export function autoGrow(el: HTMLTextAreaElement | null): void {
  if (!el) return;
  const parent = el.parentElement;
  if (parent) parent.style.minHeight = `${parent.offsetHeight}px`;
  el.style.height = 'auto';
  // The height includes the borders; scrollHeight does not.
  const borders = el.offsetHeight - el.clientHeight;
  el.style.height = `${Math.min(el.scrollHeight + borders, 0.7 * window.innerHeight)}px`;
  if (parent) parent.style.minHeight = '';
}

export interface TaskRowProps {
  task: Task;
  tabId: string;
  today: string;
  editing: boolean;
  api: RowApi;
}

/** A task's row. Its clicks, double clicks, menu and keys are handled by the list (`rowEvents`). */
export const TaskRow = memo(function TaskRow({ task, tabId, today, editing, api }: TaskRowProps) {
  const due = task.tags.due;
  const others = Object.entries(task.tags).filter(([k]) => !HIDDEN_TAGS.has(k));

  return (
    <div
      class={task.completed ? 'task-row completed' : 'task-row'}
      data-drag-type="task"
      data-drag-panel="tasks"
      data-drag-id={task.id}
      data-drag-row={task.id}
      data-drag-tab-id={tabId}
    >
      <div
        class={task.completed ? 'task-checkbox checked' : 'task-checkbox'}
        role="checkbox"
        tabIndex={0}
        aria-checked={task.completed}
      >
        {task.completed && <SvgIcon name="check" size={13} />}
      </div>
      <div class="task-body">
        {editing ? (
          <TaskEditor task={task} api={api} />
        ) : (
          <div class="task-display">
            {task.priority && (
              <span class="task-priority" style={{ background: priorityColor(task.priority) }}>
                {task.priority}
              </span>
            )}
            <span class="task-description">{task.description}</span>
            {task.projects.map((p) => (
              <span
                key={'+' + p}
                class="task-chip tag-chip-project"
                role="button"
                tabIndex={0}
              >
                +{p}
              </span>
            ))}
            {task.contexts.map((c) => (
              <span
                key={'@' + c}
                class="task-chip tag-chip-context"
                role="button"
                tabIndex={0}
              >
                @{c}
              </span>
            ))}
            {others.map(([k, v]) => (
              <span key={'=' + k} class="task-chip tag-chip-generic">
                {k}:{v}
              </span>
            ))}
            {task.threshold && <span class="task-chip tag-threshold">{messages.tasks.thresholdChip(task.threshold)}</span>}
            {due && <span class={due < today ? 'task-chip tag-due overdue' : 'task-chip tag-due'}>{messages.tasks.dueChip(due)}</span>}
            {task.rec && <span class="task-chip tag-rec">rec:{task.rec}</span>}
            {task.creationDate && <span class="task-created">{task.creationDate}</span>}
            {task.completionDate && <span class="task-completed-on">{task.completionDate}</span>}
          </div>
        )}
      </div>
      {/* Its bin is drawn by the style sheet: no icon elements in every row. */}
      <button type="button" class="task-delete-btn" title={messages.common.delete} />
    </div>
  );
});

/** Priority or recurrence choices, plus the task's own value when it is not one of them. */
export function Choices({ choices, value }: { choices: ReadonlyArray<readonly [string, string]>; value: string }) {
  return (
    <>
      {choices.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
      {!choices.some(([v]) => v === value) && <option value={value}>{value}</option>}
    </>
  );
}

function TaskEditor({ task, api }: { task: Task; api: RowApi }) {
  const edit = useTaskInputs((i) => i.edit);
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    // The first keys typed after the double click go into the text.
    focusAtEnd(area.current);
    const frame = requestAnimationFrame(() => autoGrow(area.current));
    return () => cancelAnimationFrame(frame);
  }, []);
  if (!edit) return null;
  const set = (patch: Partial<EditInputs>) => taskInputs.patchEdit(patch);
  const tags = api.allTags();
  return (
    <div
      class="task-editor"
      // Escape is its "Отмена"; the focus stays on the row, on its check box.
      onKeyDown={escapeCancels('.task-row', '.task-checkbox', api.cancelEdit)}
    >
      <textarea
        ref={area}
        class="task-edit-textarea"
        value={edit.text}
        onInput={(e) => {
          set({ text: e.currentTarget.value });
          autoGrow(e.currentTarget);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && e.ctrlKey && !isComposing(e)) {
            e.preventDefault();
            api.saveEdit(task);
          }
        }}
      />
      <div class="task-edit-options">
        <label class="field-label">
          {messages.tasks.priority}
          <select value={edit.priority} onChange={(e) => set({ priority: e.currentTarget.value })}>
            <Choices choices={PRIORITY_CHOICES} value={edit.priority} />
          </select>
        </label>
        <TagInput
          tags={edit.projects}
          availableTags={tags.projects}
          {...PROJECT_TAGS}
          onTagsChange={(projects) => set({ projects })}
        />
        <TagInput
          tags={edit.contexts}
          availableTags={tags.contexts}
          {...CONTEXT_TAGS}
          onTagsChange={(contexts) => set({ contexts })}
        />
        <label class="field-label">
          {messages.tasks.start}
          <input type="date" value={edit.start} onInput={(e) => set({ start: e.currentTarget.value })} />
        </label>
        <label class="field-label">
          {messages.tasks.due}
          <input type="date" value={edit.due} onInput={(e) => set({ due: e.currentTarget.value })} />
        </label>
        <label class="field-label">
          {messages.tasks.recurrence}
          <select value={edit.rec} onChange={(e) => set({ rec: e.currentTarget.value })}>
            <Choices choices={RECURRENCE_CHOICES} value={edit.rec} />
          </select>
        </label>
      </div>
      <div class="save-bar">
        <button type="button" class="btn-save" onClick={() => api.saveEdit(task)}>
          {messages.common.save}
        </button>
        <button type="button" class="btn-cancel" onClick={() => api.cancelEdit()}>
          {messages.common.cancel}
        </button>
      </div>
    </div>
  );
}
