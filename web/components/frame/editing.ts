// What the inline editors share: the focus when they open, and Escape as
// their cancelling choice.

import { isComposing } from '../tags/tags';

/** Focuses a text field with the caret after its text. */
export function focusAtEnd(el: HTMLTextAreaElement | null): void {
  if (!el) return;
  el.focus();
  const end = el.value.length;
  el.setSelectionRange(end, end);
}

/**
 * The key handler of an inline editor: Escape is its cancelling choice, unless
 * a field inside has taken the key for itself (a tag field closing its
 * suggestions) or it ends a composition of an input method. Before the editor
 * goes, the focus moves to the element `back` names inside the closest
 * `holder` (the row or card), so the keyboard user stays where they were.
 */
export function escapeCancels(holder: string, back: string, cancel: () => void) {
  return (e: KeyboardEvent): void => {
    if (e.key !== 'Escape' || e.defaultPrevented || isComposing(e)) return;
    e.preventDefault();
    const from = e.currentTarget instanceof Element ? e.currentTarget : null;
    from?.closest(holder)?.querySelector<HTMLElement>(back)?.focus();
    cancel();
  };
}
