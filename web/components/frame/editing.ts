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
 * An Escape that closes the editor without saving: one no field inside it
 * has taken for itself (a tag field closing its suggestions) and that ends no
 * composition of an input method.
 */
export function leavesEditor(e: KeyboardEvent): boolean {
  return e.key === 'Escape' && !e.defaultPrevented && !isComposing(e);
}
