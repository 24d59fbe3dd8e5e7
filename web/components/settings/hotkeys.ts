// What a key press in a hot-key field does: leave the field, wait for the
// key that goes with the held modifiers, or record a combination as text.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type Capture = { kind: 'leave' } | { kind: 'wait' } | { kind: 'record'; text: string };

const LEAVE_KEYS = new Set(['Escape', 'Enter', 'Tab']);
const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

export function captureHotkey(e: KeyPress): Capture {
  if (LEAVE_KEYS.has(e.key)) return { kind: 'leave' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'wait' };
  const names: string[] = [];
  if (e.ctrlKey) names.push('Ctrl');
  if (e.shiftKey) names.push('Shift');
  if (e.altKey) names.push('Alt');
  if (e.metaKey) names.push('Meta');
  let key = e.key;
  if (key === ' ') key = 'Space';
  else if (key.length === 1) key = key.toUpperCase();
  // "F5", "F13" and every other name stay as the browser gives them.
  names.push(key);
  return { kind: 'record', text: names.join('+') };
}
