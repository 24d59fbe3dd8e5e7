// A modal dialog over a dimmed overlay: the focus moves into it and stays
// there (Tab goes round its controls), the rest of the page is inert, Escape
// and a click on the overlay itself are its cancelling choice, and the focus
// goes back where it was when it closes.

import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { holdTab, inertOutside, useFocusInside, useLayer } from './layers';
import './Overlay.css';

export interface DialogProps {
  /** The overlay's own class. */
  overlayClass: string;
  /** The dialog box's own class. */
  class: string;
  /** The cancelling choice ("Отмена"): Escape and a click on the overlay. */
  onCancel(): void;
  /** Where the dialog role sits; the box unless the caller's contract says otherwise. */
  roleOn?: 'box' | 'overlay';
  children: ComponentChildren;
}

export function Dialog({ overlayClass, class: cls, onCancel, roleOn = 'box', children }: DialogProps) {
  const overlay = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // A press that began inside the box (selecting text in a field, say) and
  // was released over the overlay is no click on the overlay.
  const pressedInside = useRef(false);
  const lastFocused = useRef<Element | null>(null);

  useLayer(true, {
    inside: () => [overlay.current],
    onEscape: onCancel,
    onKey: (e) => {
      if (box.current) holdTab(box.current, e, lastFocused.current);
    },
  });
  // The background goes inert before the focus moves in, and comes back
  // before the focus is given back to it.
  useLayoutEffect(() => (overlay.current ? inertOutside(overlay.current) : undefined), []);
  useFocusInside(box);

  const role = { role: 'dialog', 'aria-modal': 'true' } as const;
  return (
    <div
      ref={overlay}
      class={'frame-overlay ' + overlayClass}
      {...(roleOn === 'overlay' ? role : {})}
      onMouseDown={(e) => {
        pressedInside.current = e.target !== e.currentTarget;
      }}
      onClick={(e) => {
        const onOverlay = e.target === e.currentTarget && !pressedInside.current;
        pressedInside.current = false;
        if (onOverlay) onCancel();
      }}
    >
      <div
        ref={box}
        class={'frame-dialog ' + cls}
        tabIndex={-1}
        {...(roleOn === 'box' ? role : {})}
        onFocusIn={(e) => {
          lastFocused.current = e.target as Element;
        }}
      >
        {children}
      </div>
    </div>
  );
}
