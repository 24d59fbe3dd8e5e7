// Pure rules of the tag editor.

/** Names of `available` to suggest for the typed text, without those already chosen. */
export function tagSuggestions(typed: string, available: readonly string[], chosen: readonly string[]): string[] {
  const needle = typed.toLowerCase();
  return available.filter((name) => !chosen.includes(name) && (needle === '' || name.toLowerCase().includes(needle)));
}

/** The name a typed text adds: one leading sign of either kind dropped. */
export function tagName(text: string): string {
  return text.startsWith('+') || text.startsWith('@') ? text.slice(1) : text;
}

/** Pieces of a typed text holding commas: trimmed, empties dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** True while an input method is still composing the key's text. */
export function isComposing(e: KeyboardEvent): boolean {
  return e.isComposing || e.keyCode === 229;
}
