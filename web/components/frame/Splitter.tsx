// Two side-by-side panes with a draggable divider.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { appStore } from '../../store';
import { useStore } from '../useStore';
import './Splitter.css';

export interface SplitterProps {
  left: ComponentChildren;
  right: ComponentChildren;
}

/** Where the pointer lies across the first splitter container, 0 to 1. */
export function splitterFraction(clientX: number): number | null {
  const container = document.querySelector('.splitter-container');
  if (!container) return null;
  const rect = container.getBoundingClientRect();
  if (rect.width <= 0) return null;
  return (clientX - rect.left) / rect.width;
}

export function Splitter({ left, right }: SplitterProps) {
  const position = useStore((s) => s.splitterPosition);
  const dragging = useRef(false);

  useEffect(() => {
    const move = (e: MouseEvent) => {
      if (!dragging.current) return;
      const fraction = splitterFraction(e.clientX);
      if (fraction !== null) appStore.setSplitterPosition(fraction);
    };
    const up = () => {
      dragging.current = false;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, []);

  const start = (e: MouseEvent) => {
    e.preventDefault();
    dragging.current = true;
  };

  return (
    <div class="splitter-container">
      <div class="panel" style={{ width: `${position * 100}%` }}>
        {left}
      </div>
      <div class="splitter-handle" role="separator" aria-orientation="vertical" tabIndex={0} onMouseDown={start}>
        <div class="splitter-grip" />
      </div>
      <div class="panel" style={{ width: `${(1 - position) * 100}%` }}>
        {right}
      </div>
    </div>
  );
}
