// Edits one list of tag names as chips with a text field and suggestions.
// The list belongs to the owner: every change is handed over whole through
// `onTagsChange`, and the owner passes the new list back in `tags`.
import { useEffect, useRef, useState } from 'preact/hooks';
import { isComposing, splitTags, tagName, tagSuggestions } from './tags';
import { messages } from '../../store/messages';
import './TagInput.css';

export interface TagInputProps {
  tags?: string[];
  availableTags?: string[];
  placeholder?: string;
  prefix?: string;
  onTagsChange: (tags: string[]) => void;
}

const EMPTY: string[] = [];
const MAX_SUGGESTIONS = 8;

export function TagInput({
  tags = EMPTY,
  availableTags = EMPTY,
  placeholder = messages.tags.placeholder,
  prefix = '',
  onTagsChange,
}: TagInputProps) {
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // Several names can be added before the owner passes the list back
  // (a pasted "a,b", or blur followed at once by a save): each addition
  // builds on the list handed over last, not on a stale prop.
  const latest = useRef(tags);
  latest.current = tags;
  const typed = useRef('');
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const setTyped = (value: string) => {
    typed.current = value;
    setText(value);
  };
  const change = (next: string[]) => {
    latest.current = next;
    onTagsChange(next);
  };
  const addTag = (value: string, leaving = false) => {
    const name = tagName(value);
    if (name !== '' && !latest.current.includes(name)) change([...latest.current, name]);
    setTyped('');
    if (field.current) field.current.value = '';
    if (!leaving) field.current?.focus();
  };
  const removeTag = (name: string) => change(latest.current.filter((t) => t !== name));

  const onInput = (e: Event) => {
    const value = (e.currentTarget as HTMLInputElement).value;
    if (value.includes(',')) {
      setTyped('');
      for (const piece of splitTags(value)) addTag(piece);
      if (field.current) field.current.value = '';
    } else {
      setTyped(value);
    }
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (isComposing(e)) return;
      if (typed.current.trim() !== '') addTag(typed.current.trim());
    } else if (e.key === 'Backspace') {
      if (typed.current === '' && latest.current.length > 0) removeTag(latest.current[latest.current.length - 1]);
    } else if (e.key === 'Escape') {
      // The field's own: an editor or dialog around it stays open.
      e.preventDefault();
      setOpen(false);
      field.current?.blur();
    }
  };
  const onFocus = () => {
    clearTimeout(closeTimer.current);
    setOpen(true);
  };
  const onBlur = () => {
    if (typed.current.trim() !== '') addTag(typed.current.trim(), true);
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setOpen(false), 150);
  };

  const suggestions = open ? tagSuggestions(text, availableTags, tags).slice(0, MAX_SUGGESTIONS) : EMPTY;

  return (
    <div class="tag-input">
      <div class="tags-container" onClick={() => field.current?.focus()}>
        {tags.map((name) => (
          <span class="tag-chip" key={name}>
            {prefix}
            {name}
            <button
              type="button"
              class="tag-chip-remove"
              onClick={(e) => {
                e.stopPropagation();
                removeTag(name);
              }}
            >
              ×
            </button>
          </span>
        ))}
        <input
          ref={field}
          class="tag-input-field"
          type="text"
          value={text}
          placeholder={placeholder}
          onInput={onInput}
          onKeyDown={onKeyDown}
          onFocus={onFocus}
          onBlur={onBlur}
        />
      </div>
      {suggestions.length > 0 && (
        <div class="dropdown">
          {suggestions.map((name) => (
            <div class="dropdown-item tag-option" key={name} onMouseDown={() => addTag(name)}>
              {prefix}
              {name}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

/** The two editors every form has: a record's projects and its contexts. */
export const PROJECT_TAGS = { placeholder: messages.tags.projectPlaceholder, prefix: '+' } as const;
export const CONTEXT_TAGS = { placeholder: messages.tags.contextPlaceholder, prefix: '@' } as const;
