// A small menu at the pointer: kept inside the window, closed by a click
// outside it, by Escape and by choosing an entry; the arrow keys move between
// the entries and Enter chooses one.

import { createContext, type ComponentChildren } from 'preact';
import { useContext, useLayoutEffect, useRef } from 'preact/hooks';
import { useFocusInside, useLayer } from './layers';
import './Overlay.css';

export interface MenuProps {
  /** The point it opens at, in window pixels. */
  x: number;
  y: number;
  /** The menu's own class; "context-menu" is added. */
  class: string;
  /**
   * A click or right click anywhere on the menu, its headings and separators
   * included, closes it too (an entry still runs its action).
   */
  anyClickCloses?: boolean;
  onClose(): void;
  children: ComponentChildren;
}

const CloseMenu = createContext<() => void>(() => {});

const ENTRY = '[role="menuitem"]';

export function Menu({ x, y, class: cls, anyClickCloses = false, onClose, children }: MenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useLayer(true, {
    inside: () => [ref.current],
    onEscape: onClose,
    onOutside: onClose,
    onKey: (e) => {
      if (e.key === 'Tab') {
        e.preventDefault();
        onClose();
      }
    },
  });
  useFocusInside(ref);

  // Kept inside the window: a menu opened near the right or bottom edge opens
  // to the left of or above the point. Layout sizes, not the entrance
  // animation's scaled ones.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const left = Math.max(0, Math.min(x, window.innerWidth - el.offsetWidth));
    const top = Math.max(0, Math.min(y, window.innerHeight - el.offsetHeight));
    el.style.left = left + 'px';
    el.style.top = top + 'px';
  });

  const onKeyDown = (e: KeyboardEvent) => {
    const el = ref.current;
    if (!el) return;
    const entries = [...el.querySelectorAll<HTMLElement>(ENTRY)];
    const at = entries.indexOf(document.activeElement as HTMLElement);
    let next: number | null = null;
    if (e.key === 'ArrowDown') next = at < 0 || at === entries.length - 1 ? 0 : at + 1;
    else if (e.key === 'ArrowUp') next = at <= 0 ? entries.length - 1 : at - 1;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = entries.length - 1;
    else if ((e.key === 'Enter' || e.key === ' ') && at >= 0) {
      e.preventDefault();
      entries[at].click();
      return;
    }
    if (next === null || entries.length === 0) return;
    e.preventDefault();
    entries[next].focus();
  };

  return (
    <div
      ref={ref}
      class={cls + ' context-menu'}
      role="menu"
      tabIndex={-1}
      style={{ left: x + 'px', top: y + 'px' }}
      onKeyDown={onKeyDown}
      onClick={anyClickCloses ? onClose : undefined}
      // The web view's own menu has nothing to offer over this one.
      onContextMenu={(e) => {
        e.preventDefault();
        if (anyClickCloses) onClose();
      }}
    >
      <CloseMenu.Provider value={onClose}>{children}</CloseMenu.Provider>
    </div>
  );
}

export interface MenuItemProps {
  class?: string;
  /** Runs after the menu has been asked to close. */
  onSelect(): void;
  children: ComponentChildren;
}

/** One entry of a `Menu`: choosing it closes the menu, then runs its action. */
export function MenuItem({ class: cls = 'menu-item', onSelect, children }: MenuItemProps) {
  const close = useContext(CloseMenu);
  return (
    <div
      class={cls}
      role="menuitem"
      tabIndex={-1}
      onClick={() => {
        close();
        onSelect();
      }}
    >
      {children}
    </div>
  );
}
