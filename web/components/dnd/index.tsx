// Placeholder until drag and drop lands. The root calls `useDragAndDrop`
// once (it installs the window listeners), renders `DragLayer` in its tree
// (sort-mode tint and drag ghost) and spreads `swipe` onto the mobile
// panel body, adding `swipe.slideClass` to its classes.
import type { JSX } from 'preact';

export interface DragGhost {
  x: number;
  y: number;
  label: string;
}

export interface SwipeHandlers {
  onTouchStart?: (e: TouchEvent) => void;
  onTouchEnd?: (e: TouchEvent) => void;
  onAnimationEnd?: () => void;
  slideClass: string;
}

export interface DragAndDrop {
  ghost: DragGhost | null;
  swipe: SwipeHandlers;
}

export function useDragAndDrop(_opts: { mobilePanel: 'tasks' | 'notes' }): DragAndDrop {
  return { ghost: null, swipe: { slideClass: '' } };
}

export function DragLayer(_props: { ghost: DragGhost | null; sortMode: boolean }): JSX.Element | null {
  return null;
}
