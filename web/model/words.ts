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

function hasMarker(s: string): boolean {
  return s.includes('+') || s.includes('@');
}

export interface WordOrder {
  projects: string[];
  contexts: string[];
  /** Words the line must carry besides the project and context words (e.g. "id=..."). */
  fixed: string[];
  /** Repeated names are read once (task lines) or every time (notes). */
  dedupe: boolean;
  contextsFirst: boolean;
  /** Names the reader has already met before these words (dedupe mode only). */
  seenProjects?: number;
  seenContexts?: number;
}

/**
 * Orders the marker words of a line so that the reader gives back exactly the
 * given project and context lists. A name may itself hold "+" or "@" (the
 * reader finds "+a@b" as project "a@b" and context "b"), so writing every name
 * as its own word can change the order or, where repeats are kept, add copies
 * on every write. Returns null when no order of the words gives the lists
 * back; callers then keep their plain order.
 */
export function orderWords(o: WordOrder): string[] | null {
  const P = o.projects;
  const C = o.contexts;
  const F = o.fixed;
  const full = (1 << F.length) - 1;
  const failed = new Set<string>();
  const i0 = o.seenProjects ?? 0;
  const j0 = o.seenContexts ?? 0;

  // Reads `word` in state (i, j); returns the state after it or null when
  // the word yields a name out of turn.
  const apply = (word: string, i: number, j: number): [number, number] | null => {
    for (const p of wordNames(word, PROJECT_WORD)) {
      if (o.dedupe && P.indexOf(p) >= 0 && P.indexOf(p) < i) continue;
      if (i < P.length && P[i] === p) i++;
      else return null;
    }
    for (const c of wordNames(word, CONTEXT_WORD)) {
      if (o.dedupe && C.indexOf(c) >= 0 && C.indexOf(c) < j) continue;
      if (j < C.length && C[j] === c) j++;
      else return null;
    }
    return [i, j];
  };

  const solve = (i: number, j: number, mask: number): string[] | null => {
    if (i === P.length && j === C.length && mask === full) return [];
    const key = `${i},${j},${mask}`;
    if (failed.has(key)) return null;
    const tries: Array<[string, number]> = [];
    for (let k = 0; k < F.length; k++) if (!(mask & (1 << k))) tries.push([F[k], mask | (1 << k)]);
    const ctx: Array<[string, number]> = j < C.length ? [['@' + C[j], mask]] : [];
    const proj: Array<[string, number]> = i < P.length ? [['+' + P[i], mask]] : [];
    if (o.contextsFirst) tries.push(...ctx, ...proj);
    else tries.push(...proj, ...ctx);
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

  return solve(i0, j0, 0);
}

/** True when any of the names or fixed words holds a marker that the reader would also find. */
export function needsWordOrder(projects: string[], contexts: string[], fixed: string[] = []): boolean {
  return projects.some(hasMarker) || contexts.some(hasMarker) || fixed.some(hasMarker);
}
