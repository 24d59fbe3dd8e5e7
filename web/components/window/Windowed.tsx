// A windowed list: only the rows in view of the scrolling element, plus a few
// on each side, are in the document; gaps of the right height stand in for
// the others. Rows are measured where they are rendered (any height, margins
// included) and remembered by key, so a reordered or filtered list keeps its
// measurements. The rows in view stay where they are on screen when rows
// above them change height, and rows that must not lose their element (an
// open editor or menu, a dragged or focused row) stay rendered wherever they
// are. Each row must render one element.

import type { VNode } from 'preact';
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { afterShown } from './afterShown';
import { completeOffsets, covers, indexAt, offsetsOf, offsetsUntil, renderPlan, sameRange, visibleRange, type Part, type Range } from './range';
import './Windowed.css';

export interface WindowedProps<T> {
  items: readonly T[];
  /** A stable key per item; keep the function's identity between renders. */
  keyOf: (item: T) => string;
  render: (item: T) => VNode;
  /** The element that scrolls the list. */
  scrollRef: { current: HTMLElement | null };
  /** First guess of a row's height with its margins, until rows are measured. */
  estimate: number;
  /** Keys of rows that stay rendered wherever they are. */
  pinned?: ReadonlyArray<string | null | undefined>;
  overscan?: number;
  class?: string;
}

/** Rows rendered above and below the view. */
export const OVERSCAN = 8;
/**
 * Rows rendered beyond the view when a new list is first shown: the rows in
 * view come first, and the rest of the overscan follows after the next frame.
 */
const FIRST_OVERSCAN = 1;
// Measurement passes in a row that may render again before the list settles.
const MAX_PASSES = 4;

interface State {
  heights: Map<string, number>;
  /** Counts the changes of `heights`: offsets laid out before a change are stale. */
  version: number;
  /**
   * The offsets last laid out for each list shown, while the heights are as
   * they were: a list shown again (a filter turned off and on) takes them
   * at once instead of reading every row's height again.
   */
  laidOut: WeakMap<readonly unknown[], { offsets: Float64Array; exact: number; fallback: number; version: number }>;
  /** The height of rows not yet measured: the mean of the first rows measured. */
  fallback: number | null;
  offsets: Float64Array;
  /** Rows whose offsets are read from their heights; those after them are estimated. */
  exact: number;
  /** Cancels the run that reads the estimated offsets once the change is shown, while it waits. */
  completing: (() => void) | null;
  /** Cancels the run that widens a new list's first overscan once it is shown, while it waits. */
  widening: (() => void) | null;
  /** The items `offsets` is for, and the height it gave rows not measured. */
  offsetsFor: { items: readonly unknown[]; fallback: number } | null;
  /** Rows measured since, by index into those items: [index, change of height]. */
  pending: Array<[number, number]>;
  /** The index in the items of each child element, -1 for a gap. */
  childIndexes: number[];
  /** The pinned rows' indexes of the last render. */
  pinnedIndexes: number[];
  range: Range;
  parts: Part[];
  /** The key of each child element of the rows element, null for a gap. */
  childKeys: Array<string | null>;
  anchor: { key: string; y: number } | null;
  focusKey: string | null;
  passes: number;
  /** The focused element inside the rows when the render began, and its selection. */
  focused: { el: HTMLElement; start: number | null; end: number | null } | null;
  /** The view relative to the first row, read after the last layout or scroll. */
  view: { top: number; height: number; rowsTop: number };
}

function rowHeight(s: State, key: string, fallback: number): number {
  return s.heights.get(key) ?? fallback;
}

/** Lists known to hold the keys of another list in the same places: new list, old list. */
const sameKeys = new WeakMap<readonly unknown[], readonly unknown[]>();

/**
 * Tells the lists that `next` holds the keys of `before` in the same places
 * (an item replaced by one of the same key), which spares a list of many
 * items a comparison of every item when it is shown in place of the other.
 */
export function sameKeysAs(next: readonly unknown[], before: readonly unknown[]): void {
  sameKeys.set(next, before);
}

export function Windowed<T>(props: WindowedProps<T>) {
  const { items, keyOf, scrollRef } = props;
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const rowsRef = useRef<HTMLDivElement>(null);
  const s = useRef<State>({
    heights: new Map(),
    version: 0,
    laidOut: new WeakMap(),
    fallback: null,
    offsets: new Float64Array(1),
    exact: 0,
    completing: null,
    widening: null,
    offsetsFor: null,
    pending: [],
    childIndexes: [],
    pinnedIndexes: [],
    range: { start: 0, end: 0 },
    parts: [],
    childKeys: [],
    anchor: null,
    focusKey: null,
    passes: 0,
    focused: null,
    view: { top: 0, height: window.innerHeight, rowsTop: 0 },
  }).current;
  const live = useRef(props);
  live.current = props;

  /** Reads the estimated offsets now; renders again when the rows' total height changed. */
  const complete = (render: boolean) => {
    const o = s.offsets;
    const count = o.length - 1;
    if (s.exact >= count || !s.offsetsFor) return;
    const list = s.offsetsFor.items as readonly T[];
    const key = live.current.keyOf;
    const fallback = s.offsetsFor.fallback;
    const total = o[count];
    completeOffsets(o, s.exact, (i) => rowHeight(s, key(list[i]), fallback));
    s.exact = count;
    const kept = s.laidOut.get(list);
    if (kept?.offsets === o) kept.exact = count;
    if (render && Math.abs(o[count] - total) > 0.5) rerender(0);
  };
  /** Drops the pending run in the state's `slot`. */
  const cancel = (slot: 'completing' | 'widening') => {
    s[slot]?.();
    s[slot] = null;
  };
  /** Runs `run` once the change is shown (or soon, without frames), kept in the state's `slot`. */
  const afterFrame = (slot: 'completing' | 'widening', run: () => void) => {
    if (s[slot] !== null) return;
    s[slot] = afterShown(() => {
      s[slot] = null;
      run();
    });
  };
  /**
   * Reads the rest of the offsets after the next frame, off the path of the
   * change shown; a widening due then does it in the same render.
   */
  const completeLater = () =>
    afterFrame('completing', () => {
      if (s.widening === null) complete(true);
    });
  /** The overscan of this render: a new list's first one is narrow until its frame is drawn. */
  const overscanNow = () => (s.widening !== null ? FIRST_OVERSCAN : (live.current.overscan ?? OVERSCAN));
  /**
   * Where each row starts. Kept from render to render: new measurements
   * move the rows below them, and a list with the same keys in the same
   * places (a task changed in place) keeps them; other lists are laid out
   * again from the heights known by key: at once down to well below the
   * view, and the rows further down (estimated meanwhile) after the next
   * frame or as soon as the view comes near them.
   */
  const offsets = (): Float64Array => {
    const list = live.current.items;
    const key = live.current.keyOf;
    const fallback = s.fallback ?? live.current.estimate;
    const was = s.offsetsFor;
    let keep = was !== null && was.fallback === fallback && was.items.length === list.length;
    if (keep && was!.items !== list && sameKeys.get(list) !== was!.items) {
      const old = was!.items as readonly T[];
      for (let i = 0; i < list.length && keep; i++) if (old[i] !== list[i] && key(old[i]) !== key(list[i])) keep = false;
    }
    // How far down the offsets must be right: three views below the top of this one.
    const until = Math.max(0, s.view.top) + 3 * Math.max(s.view.height, window.innerHeight);
    if (!keep) {
      // The rows in view of a new list first; the rest of the overscan after
      // its frame (once the lists stop changing: a newer list waits again).
      cancel('widening');
      afterFrame('widening', () => {
        cancel('completing');
        complete(false);
        rerender(0);
      });
      const known = s.laidOut.get(list);
      if (known && known.fallback === fallback && known.version === s.version) {
        s.offsets = known.offsets;
        s.exact = known.exact;
      } else if (s.heights.size === 0) {
        s.offsets = offsetsOf(list.length, () => fallback);
        s.exact = list.length;
      } else {
        const next = offsetsUntil(list.length, (i) => rowHeight(s, key(list[i]), fallback), fallback, until);
        s.offsets = next.offsets;
        s.exact = next.exact;
      }
    } else if (s.pending.length > 0) {
      const moves = s.pending.sort((a, b) => a[0] - b[0]);
      const o = s.offsets;
      let shift = 0;
      let m = 0;
      for (let i = moves[0][0] + 1; i < o.length; i++) {
        while (m < moves.length && moves[m][0] < i) shift += moves[m++][1];
        o[i] += shift;
      }
    }
    s.pending = [];
    s.offsetsFor = { items: list, fallback };
    s.laidOut.set(list, { offsets: s.offsets, exact: s.exact, fallback, version: s.version });
    if (s.exact < list.length) {
      if (s.offsets[s.exact] < until) complete(false);
      else completeLater();
    }
    return s.offsets;
  };
  /** Reads the view from the document (a layout read: never while rendering). */
  const readView = () => {
    const scroller = scrollRef.current;
    const rows = rowsRef.current;
    if (!scroller || !rows) return;
    const rowsTop = rows.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    // A hidden list has no height: it renders a window's worth of rows.
    s.view = { top: -rowsTop, height: scroller.clientHeight || window.innerHeight, rowsTop };
  };
  const wantedRange = () => visibleRange(offsets(), s.view.top, s.view.height, overscanNow());
  /**
   * Whether the rows rendered no longer hold the view with half the overscan
   * on each side: measured heights that differ a little from the estimate
   * (a new list's rows, the first screen) or a view a little taller then
   * cost no second mount and layout for a row or two of overscan.
   */
  const outgrown = () =>
    !sameRange(wantedRange(), s.range) &&
    !covers(s.range, visibleRange(offsets(), s.view.top, s.view.height, Math.floor(overscanNow() / 2)));

  // Rows the diff moves lose the focus in this engine: it is given back after the render.
  const active = document.activeElement as (HTMLElement & { selectionStart?: number | null; selectionEnd?: number | null }) | null;
  s.focused =
    active && rowsRef.current?.contains(active) ? { el: active, start: active.selectionStart ?? null, end: active.selectionEnd ?? null } : null;
  // A focused row removed with its list (another tab shown) gives no focusout:
  // with the focus outside the rows, no row is kept for it.
  if (!s.focused) s.focusKey = null;

  const table = offsets();
  const range = wantedRange();
  s.range = range;
  const pinnedKeys = new Set<string>();
  for (const k of props.pinned ?? []) if (k) pinnedKeys.add(k);
  if (s.focusKey) pinnedKeys.add(s.focusKey);
  const pinnedIndexes: number[] = [];
  if (pinnedKeys.size > 0) {
    for (let i = range.start; i < range.end; i++) pinnedKeys.delete(keyOf(items[i]));
    if (pinnedKeys.size > 0) items.forEach((item, i) => pinnedKeys.has(keyOf(item)) && pinnedIndexes.push(i));
  }
  const parts = renderPlan(table, range, pinnedIndexes);
  s.parts = parts;
  s.pinnedIndexes = pinnedIndexes;
  const children: VNode[] = [];
  const childKeys: Array<string | null> = [];
  const childIndexes: number[] = [];
  parts.forEach((p, n) => {
    if ('gap' in p) {
      children.push(<div key={'gap:' + n} class="window-gap" style={{ height: `${p.gap}px` }} aria-hidden="true" />);
      childKeys.push(null);
      childIndexes.push(-1);
      return;
    }
    for (let i = p.from; i < p.to; i++) {
      children.push(props.render(items[i]));
      childKeys.push(keyOf(items[i]));
      childIndexes.push(i);
    }
  });
  s.childKeys = childKeys;
  s.childIndexes = childIndexes;

  // After every render: measure the rendered rows, keep the anchor row in
  // place, and render again when the measurements or the view ask for it.
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    const rows = rowsRef.current;
    if (!scroller || !rows) return;
    const f = s.focused;
    s.focused = null;
    // Only a focus the move lost (it falls to the body); a focus moved on
    // purpose meanwhile stays where it went.
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (f && lost && f.el.isConnected && rows.contains(f.el)) {
      f.el.focus({ preventScroll: true });
      const field = f.el as HTMLElement & { setSelectionRange?: (a: number, b: number) => void };
      if (f.start !== null && f.end !== null) field.setSelectionRange?.(f.start, f.end);
    }
    const els = rows.children;
    if (els.length !== s.childKeys.length) return;
    const size = String(live.current.items.length);
    // Positions in the set, for assistive technology (written before the
    // layout is read, so that the read lays the rows out once).
    let c = 0;
    for (const p of s.parts) {
      if ('gap' in p) {
        c++;
        continue;
      }
      for (let i = p.from; i < p.to; i++, c++) {
        const el = els[c];
        const pos = String(i + 1);
        if (el.getAttribute('aria-posinset') !== pos) el.setAttribute('aria-posinset', pos);
        if (el.getAttribute('aria-setsize') !== size) el.setAttribute('aria-setsize', size);
        if (!el.hasAttribute('role')) el.setAttribute('role', 'listitem');
      }
    }
    const scrollerTop = scroller.getBoundingClientRect().top;
    const tops: number[] = [];
    for (let j = 0; j < els.length; j++) tops.push(els[j].getBoundingClientRect().top);
    let changed = false;
    const measured: number[] = [];
    let anchorTop: number | null = null;
    for (let j = 0; j < els.length; j++) {
      const k = s.childKeys[j];
      if (k === null) continue;
      const h = tops[j + 1] - tops[j];
      const old = s.heights.get(k);
      // A row without a box (a hidden panel) keeps its last height.
      if (h <= 0) continue;
      if (old === undefined || Math.abs(old - h) > 0.5) {
        s.heights.set(k, h);
        s.version++;
        s.pending.push([s.childIndexes[j], h - (old ?? s.offsetsFor?.fallback ?? h)]);
        measured.push(h);
        changed = true;
      }
      if (s.anchor?.key === k) anchorTop = tops[j] - scrollerTop;
    }
    if (s.anchor && anchorTop !== null && Math.abs(anchorTop - s.anchor.y) >= 1) {
      scroller.scrollTop += anchorTop - s.anchor.y;
    } else if (s.anchor && anchorTop === null) {
      s.anchor = null;
    }
    // The first rows measured give the height of the rows not yet measured.
    if (s.fallback === null && measured.length > 0) s.fallback = measured.reduce((a, b) => a + b, 0) / measured.length;
    readView();
    // Rendered again only when the rows rendered no longer hold the view.
    const moved = outgrown();
    if (changed && !moved) {
      // The same rows stay: only the gaps take their new heights, set here
      // without another render (the next render computes the same).
      const plan = renderPlan(offsets(), s.range, s.pinnedIndexes);
      let g = 0;
      for (let j = 0; j < els.length; j++) {
        if (s.childKeys[j] !== null) continue;
        while (g < plan.length && !('gap' in plan[g])) g++;
        const part = plan[g++];
        if (part && 'gap' in part) (els[j] as HTMLElement).style.height = `${part.gap}px`;
      }
    }
    if (moved && s.passes < MAX_PASSES) {
      s.passes++;
      rerender(0);
    } else {
      s.passes = 0;
    }
  });

  // Scrolling: note the row at the top of the view, render when the range
  // moves. Listens on whichever element scrolls the list now (a ref read
  // after every render: the element is set only once the parent has mounted).
  const listening = useRef<{ el: HTMLElement; stop: () => void } | null>(null);
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    if (listening.current?.el === scroller) return;
    listening.current?.stop();
    listening.current = null;
    if (!scroller) return;
    const onScroll = () => {
      readView();
      const v = s.view;
      const table = offsets();
      if (v.top <= 0 || live.current.items.length === 0) {
        s.anchor = null;
      } else {
        const i = indexAt(table, v.top);
        s.anchor = { key: live.current.keyOf(live.current.items[i]), y: v.rowsTop + table[i] };
      }
      s.passes = 0;
      if (!sameRange(wantedRange(), s.range)) rerender(0);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    // A new size of the scrolling element renders again only when the rows rendered no longer hold its view.
    const resize =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            readView();
            if (outgrown()) rerender(0);
          });
    resize?.observe(scroller);
    listening.current = {
      el: scroller,
      stop: () => {
        scroller.removeEventListener('scroll', onScroll);
        resize?.disconnect();
      },
    };
  });
  useLayoutEffect(
    () => () => {
      listening.current?.stop();
      cancel('completing');
      cancel('widening');
    },
    [],
  );

  const childKeyOf = (target: EventTarget | null): string | null => {
    const rows = rowsRef.current;
    let el = target instanceof Element ? target : null;
    while (el && el.parentElement !== rows) el = el.parentElement;
    if (!el || !rows) return null;
    return s.childKeys[Array.prototype.indexOf.call(rows.children, el)] ?? null;
  };

  return (
    <div
      ref={rowsRef}
      class={props.class ? 'window-rows ' + props.class : 'window-rows'}
      role="list"
      onFocusIn={(e) => {
        s.focusKey = childKeyOf(e.target);
      }}
      onFocusOut={(e) => {
        if (!childKeyOf(e.relatedTarget)) s.focusKey = null;
      }}
    >
      {children}
    </div>
  );
}
