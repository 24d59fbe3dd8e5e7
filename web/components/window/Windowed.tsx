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
import { indexAt, offsetsOf, renderPlan, sameRange, visibleRange, type Part, type Range } from './range';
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
// Measurement passes in a row that may render again before the list settles.
const MAX_PASSES = 4;

interface State {
  heights: Map<string, number>;
  measuredSum: number;
  version: number;
  offsets: Float64Array;
  offsetsFor: { items: readonly unknown[]; version: number } | null;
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

export function Windowed<T>(props: WindowedProps<T>) {
  const { items, keyOf, scrollRef, overscan = OVERSCAN } = props;
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const rowsRef = useRef<HTMLDivElement>(null);
  const s = useRef<State>({
    heights: new Map(),
    measuredSum: 0,
    version: 0,
    offsets: new Float64Array(1),
    offsetsFor: null,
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

  const guess = () => (s.heights.size > 0 ? s.measuredSum / s.heights.size : live.current.estimate);
  const offsets = (): Float64Array => {
    const list = live.current.items;
    if (s.offsetsFor?.items !== list || s.offsetsFor.version !== s.version) {
      const fallback = guess();
      const key = live.current.keyOf;
      s.offsets = s.heights.size === 0 ? offsetsOf(list.length, () => fallback) : offsetsOf(list.length, (i) => rowHeight(s, key(list[i]), fallback));
      s.offsetsFor = { items: list, version: s.version };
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
  const wantedRange = () => visibleRange(offsets(), s.view.top, s.view.height, live.current.overscan ?? OVERSCAN);

  // Rows the diff moves lose the focus in this engine: it is given back after the render.
  const active = document.activeElement as (HTMLElement & { selectionStart?: number | null; selectionEnd?: number | null }) | null;
  s.focused =
    active && rowsRef.current?.contains(active) ? { el: active, start: active.selectionStart ?? null, end: active.selectionEnd ?? null } : null;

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
  const children: VNode[] = [];
  const childKeys: Array<string | null> = [];
  parts.forEach((p, n) => {
    if ('gap' in p) {
      children.push(<div key={'gap:' + n} class="window-gap" style={{ height: `${p.gap}px` }} aria-hidden="true" />);
      childKeys.push(null);
      return;
    }
    for (let i = p.from; i < p.to; i++) {
      children.push(props.render(items[i]));
      childKeys.push(keyOf(items[i]));
    }
  });
  s.childKeys = childKeys;

  // After every render: measure the rendered rows, keep the anchor row in
  // place, and render again when the measurements or the view ask for it.
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    const rows = rowsRef.current;
    if (!scroller || !rows) return;
    const f = s.focused;
    s.focused = null;
    if (f && document.activeElement !== f.el && f.el.isConnected && rows.contains(f.el)) {
      f.el.focus({ preventScroll: true });
      const field = f.el as HTMLElement & { setSelectionRange?: (a: number, b: number) => void };
      if (f.start !== null && f.end !== null) field.setSelectionRange?.(f.start, f.end);
    }
    const els = rows.children;
    if (els.length !== s.childKeys.length) return;
    const scrollerTop = scroller.getBoundingClientRect().top;
    const tops: number[] = [];
    for (let j = 0; j < els.length; j++) tops.push(els[j].getBoundingClientRect().top);
    let changed = false;
    let anchorTop: number | null = null;
    const count = live.current.items.length;
    for (let j = 0; j < els.length; j++) {
      const k = s.childKeys[j];
      if (k === null) continue;
      const h = tops[j + 1] - tops[j];
      const old = s.heights.get(k);
      // A row without a box (a hidden panel) keeps its last height.
      if (h <= 0) continue;
      if (old === undefined || Math.abs(old - h) > 0.5) {
        s.measuredSum += h - (old ?? 0);
        s.heights.set(k, h);
        changed = true;
      }
      if (s.anchor?.key === k) anchorTop = tops[j] - scrollerTop;
    }
    // Positions in the set, for assistive technology.
    let j = 0;
    for (const p of s.parts) {
      if ('gap' in p) {
        j++;
        continue;
      }
      for (let i = p.from; i < p.to; i++, j++) {
        const el = els[j];
        const pos = String(i + 1);
        if (el.getAttribute('aria-posinset') !== pos) el.setAttribute('aria-posinset', pos);
        if (el.getAttribute('aria-setsize') !== String(count)) el.setAttribute('aria-setsize', String(count));
        if (!el.hasAttribute('role')) el.setAttribute('role', 'listitem');
      }
    }
    if (s.anchor && anchorTop !== null && Math.abs(anchorTop - s.anchor.y) >= 1) {
      scroller.scrollTop += anchorTop - s.anchor.y;
    } else if (s.anchor && anchorTop === null) {
      s.anchor = null;
    }
    if (changed) s.version++;
    readView();
    if ((changed || !sameRange(wantedRange(), s.range)) && s.passes < MAX_PASSES) {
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
    // A new size of the scrolling element renders again only when it shows another range.
    const resize =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            readView();
            if (!sameRange(wantedRange(), s.range)) rerender(0);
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
  useLayoutEffect(() => () => listening.current?.stop(), []);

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
