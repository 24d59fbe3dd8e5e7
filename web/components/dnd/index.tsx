// Drag and drop and touch gestures. The root calls `useDragAndDrop` once (it
// installs the window listeners), renders `DragLayer` in its tree (sort-mode
// tint and drag ghost) and spreads `swipe` onto the mobile panel body,
// adding `swipe.slideClass` to its classes. Rows, tabs and panels only carry
// the data-drag-* / data-tab-* / data-drop-panel attributes read here.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { appStore, type Side } from '../../store';
import {
  GHOST_LABELS,
  GHOST_OFFSET,
  TOUCH_HOLD_MS,
  dragStarted,
  dropCall,
  edgeScrollStep,
  mouseHover,
  mouseSource,
  rowPosition,
  swipeStep,
  swipeTarget,
  tabToActivate,
  touchHover,
  touchSource,
  type DragSource,
  type DropCall,
  type DropTarget,
  type Hit,
  type RowAttributes,
  type RowDropTarget,
} from './drop';
import './DragLayer.css';

export * from './drop';

export interface DragGhost {
  x: number;
  y: number;
  label: string;
}

export interface SwipeHandlers {
  onTouchStart?: (e: TouchEvent) => void;
  onTouchEnd?: (e: TouchEvent) => void;
  onAnimationEnd?: (e: AnimationEvent) => void;
  slideClass: string;
}

export interface DragAndDrop {
  ghost: DragGhost | null;
  swipe: SwipeHandlers;
}

const PRESS_IGNORED = 'button, input, textarea, select, a';
const SWIPE_IGNORED = 'input, textarea, select, button, [contenteditable="true"], .calendar-panel';
const MARKERS = ['drop-line-top', 'drop-line-bottom', 'tab-drop-target', 'drop-target-active'];

// The ghost element DragLayer renders: moves place it directly, so a drag
// re-renders nothing while the pointer travels.
let ghostElement: HTMLElement | null = null;

// The id of the row being dragged, for lists that keep that row rendered.
let draggedId: string | null = null;
const draggedListeners = new Set<(id: string | null) => void>();
function setDragged(id: string | null): void {
  if (draggedId === id) return;
  draggedId = id;
  for (const l of draggedListeners) l(id);
}

/** The id of the row a drag is carrying, null when none. */
export function useDraggedId(): string | null {
  const [id, setId] = useState(draggedId);
  useEffect(() => {
    draggedListeners.add(setId);
    setId(draggedId);
    return () => {
      draggedListeners.delete(setId);
    };
  }, []);
  return id;
}

function rowAttributes(row: Element): RowAttributes {
  return {
    type: row.getAttribute('data-drag-type'),
    id: row.getAttribute('data-drag-id'),
    row: row.getAttribute('data-drag-row'),
    tabId: row.getAttribute('data-drag-tab-id'),
    panel: row.getAttribute('data-drag-panel'),
  };
}

/** What surrounds the element under a point: found upwards from it, never by walking a list. */
function hitAt(x: number, y: number): { hit: Hit; rowEl: Element | null; tabEl: Element | null; panelEl: Element | null } {
  const el = document.elementFromPoint(x, y);
  const rowEl = el?.closest('[data-drag-row]') ?? null;
  const tabEl = el?.closest('[data-tab-id]') ?? null;
  const panelEl = el?.closest('[data-drop-panel]') ?? null;
  return {
    rowEl,
    tabEl,
    panelEl,
    hit: {
      row: rowEl && { id: rowEl.getAttribute('data-drag-row') ?? '', tabId: rowEl.getAttribute('data-drag-tab-id') ?? '' },
      tab: tabEl && { id: tabEl.getAttribute('data-tab-id') ?? '', type: tabEl.getAttribute('data-tab-type') ?? '' },
      panel: panelEl && (panelEl.getAttribute('data-drop-panel') ?? ''),
    },
  };
}

type DropAction = DropCall['action'];
/** The arguments a drop call gives an action (one action may take two forms). */
type DropArgs<A extends DropAction> = DropCall extends infer C
  ? C extends { action: infer Names; args: infer Args }
    ? A extends Names
      ? Args
      : never
    : never
  : never;

/** The store action behind each drop call. */
const DROP_ACTIONS: { [A in DropAction]: (...args: DropArgs<A>) => unknown } = {
  reorderTask: (...a) => appStore.reorderTask(...a),
  reorderNote: (...a) => appStore.reorderNote(...a),
  moveTaskToTab: (...a) => appStore.moveTaskToTab(...a),
  moveNoteToTab: (...a) => appStore.moveNoteToTab(...a),
  taskToNote: (id, tabId?) => appStore.taskToNote(id, tabId),
  noteToTask: (id, tabId?) => appStore.noteToTask(id, tabId),
  moveTaskToActiveTab: (...a) => appStore.moveTaskToActiveTab(...a),
  moveNoteToActiveTab: (...a) => appStore.moveNoteToActiveTab(...a),
};

function runDrop<A extends DropAction>(action: A, args: DropArgs<A>): unknown {
  return DROP_ACTIONS[action](...args);
}

function callStore(call: DropCall | null): void {
  if (!call) return;
  try {
    // Answers are not used and nothing is shown after a drop.
    void Promise.resolve(runDrop(call.action, call.args)).catch((err) => console.error('drop failed:', err));
  } catch (err) {
    console.error('drop failed:', err);
  }
}

function vibrate(ms: number): void {
  try {
    (navigator as Navigator & { vibrate?: (ms: number) => boolean }).vibrate?.(ms);
  } catch {
    // no vibration on this device
  }
}

interface DragState {
  source: DragSource | null;
  pressX: number;
  pressY: number;
  started: boolean;
  target: DropTarget | null;
  row: RowDropTarget | null;
  holdTimer: ReturnType<typeof setTimeout> | null;
  touchActive: boolean;
  userSelect: [string, string];
}

export function useDragAndDrop({ mobileSide }: { mobileSide: Side }): DragAndDrop {
  const [ghost, setGhost] = useState<DragGhost | null>(null);
  const [slideClass, setSlideClass] = useState('');
  const sideRef = useRef(mobileSide);
  sideRef.current = mobileSide;

  useEffect(() => {
    const d: DragState = {
      source: null,
      pressX: 0,
      pressY: 0,
      started: false,
      target: null,
      row: null,
      holdTimer: null,
      touchActive: false,
      userSelect: ['', ''],
    };
    const sortMode = () => appStore.getState().sortMode !== null;

    // Markers wanted by the current move; applied together by applyMarks,
    // which leaves a row alone when it keeps its marker (a class change on a
    // row costs a relayout of the list in this engine).
    let wanted: [Element, string][] = [];
    let applied: [Element, string][] = [];
    const mark = (el: Element, cls: string) => {
      wanted.push([el, cls]);
    };
    const applyMarks = () => {
      // A component re-rendering a marked element may have dropped its marker.
      const same =
        wanted.length === applied.length &&
        wanted.every(([el, c], i) => applied[i][0] === el && applied[i][1] === c && el.classList.contains(c));
      if (!same) {
        for (const [el] of applied) el.classList.remove(...MARKERS);
        for (const [el, c] of wanted) el.classList.add(c);
        applied = wanted;
      }
      wanted = [];
    };
    const clearMarks = () => {
      wanted = [];
      d.target = null;
      d.row = null;
    };
    const showGhost = (x: number, y: number, type: string) => {
      setGhost({ x: x + GHOST_OFFSET, y: y + GHOST_OFFSET, label: GHOST_LABELS[type as keyof typeof GHOST_LABELS] ?? '' });
    };
    const moveGhost = (x: number, y: number) => {
      if (!ghostElement) return;
      ghostElement.style.left = `${x + GHOST_OFFSET}px`;
      ghostElement.style.top = `${y + GHOST_OFFSET}px`;
    };
    // Text selection is turned off on the page while a mouse drag runs
    // (WebKit knows only the prefixed property).
    const setSelection = (on: boolean) => {
      const style = document.body.style as CSSStyleDeclaration & { webkitUserSelect?: string };
      if (!on) {
        d.userSelect = [style.userSelect ?? '', style.webkitUserSelect ?? ''];
        style.userSelect = 'none';
        style.webkitUserSelect = 'none';
      } else {
        [style.userSelect, style.webkitUserSelect] = d.userSelect;
      }
    };
    const markRow = (rowEl: Element, targetId: string, pointerY: number) => {
      const rect = rowEl.getBoundingClientRect();
      const position = rowPosition(pointerY, rect.top, rect.height);
      d.row = { targetId, position };
      mark(rowEl, position === 'after' ? 'drop-line-bottom' : 'drop-line-top');
    };
    const hoverMouse = (x: number, y: number) => {
      const source = d.source;
      if (!source) return;
      clearMarks();
      const { hit, rowEl, tabEl, panelEl } = hitAt(x, y);
      const hover = mouseHover(source, hit, sortMode());
      if (hover?.kind === 'row') {
        markRow(rowEl!, hover.targetId, y);
      } else if (hover?.kind === 'tab') {
        mark(tabEl!, 'tab-drop-target');
        d.target = hover;
      } else if (hover) {
        mark(panelEl!, 'drop-target-active');
        d.target = hover;
      }
      applyMarks();
      if (hover?.kind === 'tab') {
        const activate = tabToActivate(hover, appStore.getState());
        if (activate) {
          if (activate.side === 'left') appStore.setActiveLeftTab(activate.tabId);
          else appStore.setActiveRightTab(activate.tabId);
        }
      }
    };
    const hoverTouch = (x: number, y: number) => {
      const source = d.source;
      if (!source) return;
      clearMarks();
      const rowEl = document.elementFromPoint(x, y)?.closest('[data-drag-row]') ?? null;
      const targetId = touchHover(source, rowEl?.getAttribute('data-drag-row') ?? null);
      if (rowEl && targetId) markRow(rowEl, targetId, y);
      applyMarks();
    };

    // A drag held near a list's top or bottom edge scrolls it a step every
    // frame, and the target is found again under the pointer among the rows
    // the list renders as it scrolls.
    const edge = { x: 0, y: 0, frame: 0, since: 0, last: 0 };
    const stopEdgeScroll = () => {
      if (edge.frame) cancelAnimationFrame(edge.frame);
      edge.frame = 0;
    };
    const listAt = (x: number, y: number) => document.elementFromPoint(x, y)?.closest('[data-window-scroll]') ?? null;
    const stepOver = (list: Element | null) => {
      if (!list) return 0;
      const r = list.getBoundingClientRect();
      return edgeScrollStep(edge.y, r.top, r.bottom, performance.now() - edge.since);
    };
    const tick = () => {
      edge.frame = 0;
      if (!d.started) return;
      const list = listAt(edge.x, edge.y);
      const step = stepOver(list);
      if (!list || step === 0) return;
      // The list has rendered the rows the last step scrolled in.
      if (d.touchActive) hoverTouch(edge.x, edge.y);
      else hoverMouse(edge.x, edge.y);
      // Steps are per 60th of a second: slow frames take longer steps.
      const now = performance.now();
      const frames = Math.min(Math.max((now - edge.last) / (1000 / 60), 1), 30);
      edge.last = now;
      const before = list.scrollTop;
      list.scrollTop = before + Math.round(step * frames);
      if (list.scrollTop !== before) edge.frame = requestAnimationFrame(tick);
    };
    const followEdge = (x: number, y: number) => {
      edge.x = x;
      edge.y = y;
      if (edge.frame) return;
      edge.since = edge.last = performance.now();
      if (stepOver(listAt(x, y)) !== 0) edge.frame = requestAnimationFrame(tick);
    };

    /** Ends a drag; returns the source, whether it started and its targets. */
    const finish = () => {
      const taken = { source: d.source, started: d.started, row: d.row, target: d.target };
      if (d.started && !d.touchActive) setSelection(true);
      d.source = null;
      d.started = false;
      d.touchActive = false;
      stopEdgeScroll();
      setDragged(null);
      clearMarks();
      applyMarks();
      setGhost(null);
      return taken;
    };

    const onMouseDown = (e: MouseEvent) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (e.target.closest(PRESS_IGNORED)) return;
      const rowEl = e.target.closest('[data-drag-type]');
      if (!rowEl) return;
      const source = mouseSource(rowAttributes(rowEl));
      if (!source) return;
      d.source = source;
      d.pressX = e.clientX;
      d.pressY = e.clientY;
      d.started = false;
    };

    const onMouseMove = (e: MouseEvent) => {
      const source = d.source;
      if (!source || d.touchActive) return;
      if (!d.started) {
        if (!dragStarted(e.clientX - d.pressX, e.clientY - d.pressY)) return;
        d.started = true;
        setSelection(false);
        showGhost(e.clientX, e.clientY, source.type);
        setDragged(source.id);
      }
      e.preventDefault();
      window.getSelection()?.removeAllRanges();
      moveGhost(e.clientX, e.clientY);
      hoverMouse(e.clientX, e.clientY);
      followEdge(e.clientX, e.clientY);
    };

    const onMouseUp = () => {
      if (!d.source || d.touchActive) return;
      const { source, started, row, target } = finish();
      if (!started || !source) return;
      callStore(dropCall(source, row, target, appStore.getState()));
    };

    const cancelHold = () => {
      if (d.holdTimer !== null) clearTimeout(d.holdTimer);
      d.holdTimer = null;
    };

    const onTouchStart = (e: TouchEvent) => {
      if (!sortMode() || !(e.target instanceof Element)) return;
      const rowEl = e.target.closest('[data-drag-row]');
      if (!rowEl) return;
      const source = touchSource(rowAttributes(rowEl));
      const first = e.touches[0];
      if (!source || !first) return;
      const x = first.clientX;
      const y = first.clientY;
      cancelHold();
      d.holdTimer = setTimeout(() => {
        d.holdTimer = null;
        d.source = source;
        d.started = true;
        d.touchActive = true;
        showGhost(x, y, source.type);
        setDragged(source.id);
        vibrate(12);
      }, TOUCH_HOLD_MS);
    };

    const onTouchMove = (e: TouchEvent) => {
      if (!d.touchActive) {
        // A finger that moves before the hold ends scrolls and never drags.
        cancelHold();
        return;
      }
      const source = d.source;
      const t = e.touches[0];
      if (!source || !t) return;
      e.preventDefault();
      moveGhost(t.clientX, t.clientY);
      hoverTouch(t.clientX, t.clientY);
      followEdge(t.clientX, t.clientY);
    };

    const onTouchEnd = () => {
      cancelHold();
      if (!d.touchActive) return;
      const { source, row } = finish();
      if (source && row) callStore(dropCall(source, row, null, appStore.getState()));
    };

    // A touch the system takes away ends the drag without a drop.
    const onTouchCancel = () => {
      cancelHold();
      if (d.touchActive) finish();
    };

    window.addEventListener('mousedown', onMouseDown);
    window.addEventListener('mousemove', onMouseMove);
    window.addEventListener('mouseup', onMouseUp);
    window.addEventListener('touchstart', onTouchStart, { passive: true });
    window.addEventListener('touchmove', onTouchMove, { passive: false });
    window.addEventListener('touchend', onTouchEnd);
    window.addEventListener('touchcancel', onTouchCancel);
    return () => {
      cancelHold();
      stopEdgeScroll();
      window.removeEventListener('mousedown', onMouseDown);
      window.removeEventListener('mousemove', onMouseMove);
      window.removeEventListener('mouseup', onMouseUp);
      window.removeEventListener('touchstart', onTouchStart);
      window.removeEventListener('touchmove', onTouchMove);
      window.removeEventListener('touchend', onTouchEnd);
      window.removeEventListener('touchcancel', onTouchCancel);
    };
  }, []);

  // The swipe state lives for one touch.
  const swipeStart = useRef<{ x: number; y: number; t: number } | null>(null);
  const swipe = useMemo<SwipeHandlers>(
    () => ({
      slideClass,
      onTouchStart(e: TouchEvent) {
        swipeStart.current = null;
        if (appStore.getState().sortMode !== null) return;
        if (e.target instanceof Element && e.target.closest(SWIPE_IGNORED)) return;
        const t = e.touches[0];
        if (t) swipeStart.current = { x: t.clientX, y: t.clientY, t: Date.now() };
      },
      onTouchEnd(e: TouchEvent) {
        const start = swipeStart.current;
        swipeStart.current = null;
        const t = e.changedTouches[0];
        if (!start || !t) return;
        const step = swipeStep(t.clientX - start.x, t.clientY - start.y, Date.now() - start.t);
        if (step === 0) return;
        const s = appStore.getState();
        const left = sideRef.current === 'left';
        const tabs = left ? s.leftTabs : s.rightTabs;
        const next = swipeTarget(
          tabs.map((tab) => tab.id),
          left ? s.activeLeftTab : s.activeRightTab,
          step,
        );
        if (next === null) return;
        if (left) appStore.setActiveLeftTab(next);
        else appStore.setActiveRightTab(next);
        setSlideClass(step === 1 ? 'slide-right' : 'slide-left');
      },
      onAnimationEnd(e: AnimationEvent) {
        // Animations of elements inside the body end here too.
        if (e.target === e.currentTarget) setSlideClass('');
      },
    }),
    [slideClass],
  );

  return { ghost, swipe };
}

/** The sort-mode tint and the drag ghost. */
export function DragLayer({ ghost, sortMode }: { ghost: DragGhost | null; sortMode: boolean }): JSX.Element | null {
  return (
    <>
      {sortMode && <div class="sort-mode-overlay" />}
      {ghost && (
        <div
          class="drag-ghost"
          ref={(el) => {
            ghostElement = el;
          }}
          style={{ left: `${ghost.x}px`, top: `${ghost.y}px` }}
        >
          {ghost.label}
        </div>
      )}
    </>
  );
}
