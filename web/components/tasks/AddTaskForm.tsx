// The add area of the task panel: the text, the add and options buttons and
// the options. Its inputs are held outside the panel (holder.ts), so typing
// re-renders this form alone.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { SvgIcon } from '../frame/SvgIcon';
import { CONTEXT_TAGS, PROJECT_TAGS, TagInput } from '../tags/TagInput';
import { isComposing } from '../tags/tags';
import { PRIORITY_CHOICES, RECURRENCE_CHOICES, type AddInputs } from './forms';
import { taskInputs, useTaskInputs } from './holder';
import type { AllTags } from './pipeline';
import { Choices, autoGrow } from './TaskRow';
import { messages } from '../../store/messages';

export interface AddTaskFormProps {
  onAdd: () => void;
  allTags: () => AllTags;
}

export function AddTaskForm({ onAdd, allTags }: AddTaskFormProps) {
  const f = useTaskInputs((i) => i.add);
  const area = useRef<HTMLTextAreaElement>(null);
  // Follows the text however it changed: typing, a reset after adding, or
  // the text coming back when the panel is mounted again.
  useLayoutEffect(() => autoGrow(area.current), [f.text]);
  const set = (patch: Partial<AddInputs>) => taskInputs.setAdd(patch);
  const filled = f.text.trim() !== '';
  const tags = f.optionsOpen ? allTags() : null;

  return (
    <div class="add-form">
      <div class="add-row">
        <textarea
          ref={area}
          class={filled ? 'add-textarea filled' : 'add-textarea'}
          rows={1}
          placeholder={messages.tasks.descriptionPlaceholder}
          value={f.text}
          onInput={(e) => set({ text: e.currentTarget.value })}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              if (!isComposing(e)) onAdd();
            }
          }}
        />
        <button
          type="button"
          class="btn-tool add-btn"
          title={messages.tasks.add}
          style={{ opacity: filled ? 1 : 0.5 }}
          onClick={() => {
            if (filled) onAdd();
          }}
        >
          <SvgIcon name="plus" size={18} />
        </button>
        <button
          type="button"
          class={f.optionsOpen ? 'btn-tool options-btn active' : 'btn-tool options-btn'}
          title={f.optionsOpen ? messages.tasks.hideOptions : messages.tasks.moreOptions}
          onClick={() => set({ optionsOpen: !f.optionsOpen })}
        >
          <SvgIcon name="menu" size={18} />
        </button>
      </div>
      {tags && (
        <div class="add-options">
          <div class="add-option">
            <span class="field-label">{messages.common.projects}</span>
            <TagInput
              tags={f.projects}
              availableTags={tags.projects}
              {...PROJECT_TAGS}
              onTagsChange={(projects) => set({ projects })}
            />
          </div>
          <div class="add-option">
            <span class="field-label">{messages.common.contexts}</span>
            <TagInput
              tags={f.contexts}
              availableTags={tags.contexts}
              {...CONTEXT_TAGS}
              onTagsChange={(contexts) => set({ contexts })}
            />
          </div>
          <label class="add-option">
            <span class="field-label">{messages.tasks.priority}</span>
            <select value={f.priority} onChange={(e) => set({ priority: e.currentTarget.value })}>
              <Choices choices={PRIORITY_CHOICES} value={f.priority} />
            </select>
          </label>
          <label class="add-option">
            <span class="field-label">{messages.tasks.start}</span>
            <input type="date" value={f.start} onInput={(e) => set({ start: e.currentTarget.value })} />
          </label>
          <label class="add-option">
            <span class="field-label">{messages.tasks.due}</span>
            <input type="date" value={f.due} onInput={(e) => set({ due: e.currentTarget.value })} />
          </label>
          <label class="add-option">
            <span class="field-label">{messages.tasks.recurrence}</span>
            <select value={f.rec} onChange={(e) => set({ rec: e.currentTarget.value })}>
              <Choices choices={RECURRENCE_CHOICES} value={f.rec} />
            </select>
          </label>
        </div>
      )}
    </div>
  );
}
