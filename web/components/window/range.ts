// The rules of a windowed list as plain functions: where each row starts
// from the measured heights, which rows are in view at a scroll position,
// and the runs of rows and the gaps between them that the list renders.

/** Where every row starts, and the end of the last: `count + 1` offsets. */
export function offsetsOf(count: number, heightAt: (i: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  let y = 0;
  for (let i = 0; i < count; i++) {
    offsets[i] = y;
    y += heightAt(i);
  }
  offsets[count] = y;
  return offsets;
}

/**
 * Offsets read from the heights only for the first rows: up to the first row
 * starting at or below `until` (or every row), the rest `fallback` high each.
 * Returns the offsets and `exact`, the rows whose offsets are read from their
 * heights (offsets 0 to `exact` are right). `completeOffsets` reads the rest.
 */
export function offsetsUntil(
  count: number,
  heightAt: (i: number) => number,
  fallback: number,
  until: number,
): { offsets: Float64Array; exact: number } {
  const offsets = new Float64Array(count + 1);
  let y = 0;
  let i = 0;
  for (; i < count && y < until; i++) {
    offsets[i] = y;
    y += heightAt(i);
  }
  const exact = i;
  for (; i <= count; i++) {
    offsets[i] = y;
    y += fallback;
  }
  return { offsets, exact };
}

/** Reads the offsets after row `from` (whose offset is right) from the heights, in place. */
export function completeOffsets(offsets: Float64Array, from: number, heightAt: (i: number) => number): void {
  const count = offsets.length - 1;
  let y = offsets[from];
  for (let i = from; i < count; i++) {
    y += heightAt(i);
    offsets[i + 1] = y;
  }
}

/** The row at a height within the rows: the last one starting at or above it. */
export function indexAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export interface Range {
  /** First row rendered. */
  start: number;
  /** One past the last row rendered. */
  end: number;
}

/**
 * The rows to render: those overlapping the view from `top` (relative to
 * the first row) down `height` pixels, plus `overscan` rows on each side.
 */
export function visibleRange(offsets: Float64Array, top: number, height: number, overscan: number): Range {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const first = indexAt(offsets, Math.max(0, top));
  // The last row starting above the view's bottom edge.
  const bottom = Math.max(top, 0) + Math.max(height, 0);
  let last = indexAt(offsets, bottom);
  if (last > first && offsets[last] >= bottom) last--;
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + 1 + overscan) };
}

export type Part = { gap: number } | { from: number; to: number };

/**
 * What the list renders, in order: runs of rows and the gaps of rows left
 * out. Rows of `pinned` (indexes) are rendered even outside the range, each
 * in its own run, so an open editor, menu, drag or focus keeps its element.
 * The list always ends with a gap (possibly of 0 pixels).
 */
export function renderPlan(offsets: Float64Array, range: Range, pinned: readonly number[]): Part[] {
  const count = offsets.length - 1;
  const runs: Array<[number, number]> = [...new Set(pinned)]
    .filter((i) => i >= 0 && i < count && (i < range.start || i >= range.end))
    .map((i) => [i, i + 1]);
  if (range.end > range.start) runs.push([range.start, range.end]);
  runs.sort((a, b) => a[0] - b[0]);
  const parts: Part[] = [];
  let at = 0;
  for (const [from, to] of runs) {
    if (from > at) parts.push({ gap: offsets[from] - offsets[at] });
    parts.push({ from, to });
    at = to;
  }
  parts.push({ gap: count > at ? offsets[count] - offsets[at] : 0 });
  return parts;
}

/** Whether `outer` holds every row of `inner`. */
export function covers(outer: Range, inner: Range): boolean {
  return inner.end <= inner.start || (outer.start <= inner.start && outer.end >= inner.end);
}

export function sameRange(a: Range, b: Range): boolean {
  return a.start === b.start && a.end === b.end;
}
