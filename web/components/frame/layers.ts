// The open menus, pop-up lists and dialogs, topmost last. One set of
// document listeners serves them all: Escape goes to the topmost layer only,
// and a click outside closes the menus above the topmost dialog.

import { useLayoutEffect, useRef } from 'preact/hooks';

export interface Layer {
  /** The elements a click may land in without dismissing the layer. */
  inside(): readonly (Node | null | undefined)[];
  /** Escape: the layer's cancelling choice. */
  onEscape(): void;
  /**
   * A click or right click outside the layer. Absent for a dialog, whose
   * overlay takes such clicks itself; the layers below it are left alone.
   */
  onOutside?(): void;
  /** Any other key pressed while this layer is on top. */
  onKey?(e: KeyboardEvent): void;
}

const stack: Layer[] = [];

function onKeyDown(e: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  // A field that handled the key itself (a hot-key field leaving on Escape)
  // keeps it.
  if (!top || e.defaultPrevented) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    top.onEscape();
    return;
  }
  top.onKey?.(e);
}

function onPointer(e: MouseEvent): void {
  const target = e.target instanceof Node ? e.target : null;
  for (const layer of [...stack].reverse()) {
    if (!layer.onOutside) return;
    if (target && layer.inside().some((n) => n && n.contains(target))) return;
    layer.onOutside();
  }
}

function push(layer: Layer): void {
  if (stack.length === 0) {
    document.addEventListener('keydown', onKeyDown);
    // Capture: the click that opens another menu reaches its handler after
    // this one has closed the open menu.
    document.addEventListener('click', onPointer, true);
    document.addEventListener('contextmenu', onPointer, true);
  }
  stack.push(layer);
}

function remove(layer: Layer): void {
  const i = stack.lastIndexOf(layer);
  if (i >= 0) stack.splice(i, 1);
  if (stack.length === 0) {
    document.removeEventListener('keydown', onKeyDown);
    document.removeEventListener('click', onPointer, true);
    document.removeEventListener('contextmenu', onPointer, true);
  }
}

/**
 * Keeps a layer on the stack while `open` holds. The callbacks may change
 * from render to render; the latest ones are called.
 */
export function useLayer(open: boolean, layer: Layer): void {
  const latest = useRef(layer);
  latest.current = layer;
  useLayoutEffect(() => {
    if (!open) return;
    const entry: Layer = {
      inside: () => latest.current.inside(),
      onEscape: () => latest.current.onEscape(),
      onOutside: latest.current.onOutside && (() => latest.current.onOutside?.()),
      onKey: (e) => latest.current.onKey?.(e),
    };
    push(entry);
    return () => remove(entry);
  }, [open]);
}

/**
 * Moves the focus into an element that has just been shown and gives it back,
 * when the element goes, to where it was; unless the user has meanwhile put
 * the focus somewhere else on purpose (a click into another field).
 */
export function useFocusInside(ref: { current: HTMLElement | null }): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    el.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      const left = now === null || now === document.body || el.contains(now);
      if (left && before && before.isConnected && before !== document.body) before.focus({ preventScroll: true });
    };
  }, []);
}

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

/** The elements Tab reaches inside a box, in document order. */
export function focusables(box: Element): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[hidden], [inert]'));
}

/**
 * Tab and Shift+Tab go round the focusable elements of a box and never leave
 * it. When a field has let go of the focus (a hot-key field leaving on Tab),
 * the way on starts from `last`, the element that held it before.
 */
export function holdTab(box: HTMLElement, e: KeyboardEvent, last: Element | null = null): void {
  if (e.key !== 'Tab') return;
  e.preventDefault();
  const items = focusables(box);
  if (items.length === 0) {
    box.focus();
    return;
  }
  const active = document.activeElement;
  const from = active && active !== document.body ? active : last;
  const i = items.indexOf(from as HTMLElement);
  const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
  items[next].focus();
}

/**
 * Makes everything of the page but the given element (and its ancestors)
 * inert, up to the application root; returns the undoing. Elements already
 * inert (under another dialog) are left as they are.
 */
export function inertOutside(el: Element): () => void {
  const root = el.closest('.app-root') ?? document.body;
  const made: Element[] = [];
  for (let node: Element = el; node !== root && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute('inert')) continue;
      sibling.setAttribute('inert', '');
      made.push(sibling);
    }
  }
  return () => {
    for (const e of made) e.removeAttribute('inert');
  };
}

/**
 * A pop-up list beside its button (a filter list, a sort menu): closed by a
 * click outside the given elements and by Escape.
 */
export function usePopup(open: boolean, inside: readonly { current: Element | null }[], close: () => void): void {
  useLayer(open, { inside: () => inside.map((r) => r.current), onEscape: close, onOutside: close });
}
