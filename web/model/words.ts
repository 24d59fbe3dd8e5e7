// Helpers shared by the task line and notes formats.

/** Project words: "+" and everything up to the next white space. */
export const PROJECT_WORD = /\+\S+/g;
/** Context words: "@" and everything up to the next white space. */
export const CONTEXT_WORD = /@\S+/g;

/** Names of every match of `pattern` in `text`, without the leading marker. */
export function wordNames(text: string, pattern: RegExp): string[] {
  const names: string[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) names.push(m[0].slice(1));
  return names;
}

/** Appends " +name" / " @name" for each name the text does not already hold. */
export function withChips(text: string, projects: readonly string[], contexts: readonly string[]): string {
  let out = text;
  for (const p of projects) if (!out.includes('+' + p)) out += ' +' + p;
  for (const c of contexts) if (!out.includes('@' + c)) out += ' @' + c;
  return out;
}

function hasMarker(s: string): boolean {
  return s.includes('+') || s.includes('@');
}

export interface WordOrder {
  projects: string[];
  contexts: string[];
  /** Words the line must carry besides the project and context words (e.g. "id=..."). */
  fixed: string[];
}

/**
 * Orders the words of a notes meta line (fixed words, contexts, projects, as
 * far as possible in that order) so that the reader gives back exactly the
 * given project and context lists. A name may itself hold "+" or "@" (the
 * reader finds "+a@b" as project "a@b" and context "b"), so writing every
 * name as its own word would add a copy on every write. Returns null when no
 * order of the words gives the lists back; callers then keep their plain order.
 */
export function orderWords(o: WordOrder): string[] | null {
  const P = o.projects;
  const C = o.contexts;
  const F = o.fixed;
  const full = (1 << F.length) - 1;
  const failed = new Set<string>();

  // Reads `word` in state (i, j); returns the state after it or null when
  // the word yields a name out of turn.
  const apply = (word: string, i: number, j: number): [number, number] | null => {
    for (const p of wordNames(word, PROJECT_WORD)) {
      if (P[i] !== p) return null;
      i++;
    }
    for (const c of wordNames(word, CONTEXT_WORD)) {
      if (C[j] !== c) return null;
      j++;
    }
    return [i, j];
  };

  const solve = (i: number, j: number, mask: number): string[] | null => {
    if (i === P.length && j === C.length && mask === full) return [];
    const key = `${i},${j},${mask}`;
    if (failed.has(key)) return null;
    const tries: Array<[string, number]> = [];
    for (let k = 0; k < F.length; k++) if (!(mask & (1 << k))) tries.push([F[k], mask | (1 << k)]);
    if (j < C.length) tries.push(['@' + C[j], mask]);
    if (i < P.length) tries.push(['+' + P[i], mask]);
    for (const [word, nextMask] of tries) {
      const next = apply(word, i, j);
      if (!next) continue;
      // A name word must at least produce its own name.
      if (nextMask === mask && next[0] === i && next[1] === j) continue;
      const rest = solve(next[0], next[1], nextMask);
      if (rest) return [word, ...rest];
    }
    failed.add(key);
    return null;
  };

  if (P.length > 64 || C.length > 64) return null;
  return solve(0, 0, 0);
}

/** True when any of the names or fixed words holds a marker that the reader would also find. */
export function needsWordOrder(projects: string[], contexts: string[], fixed: string[] = []): boolean {
  return projects.some(hasMarker) || contexts.some(hasMarker) || fixed.some(hasMarker);
}
