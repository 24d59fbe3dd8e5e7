// Press-and-hold menus shared by the tab bar and the notes panel: a touch
// held 500 ms opens the element's menu; lifting or moving the finger before
// that cancels it.

import { useEffect, useRef } from 'preact/hooks';

export const LONG_PRESS_MS = 500;

/** Vibrates where the device can; a missing or failing vibrator is ignored. */
export function vibrate(ms: number): void {
  try {
    const nav = navigator as Navigator & { vibrate?: (p: number) => boolean };
    if (typeof nav.vibrate === 'function') nav.vibrate(ms);
  } catch {
    // no vibration on this device
  }
}

/**
 * A long-press timer: `start` arms it with the point first touched, `cancel`
 * clears it. The timer is cleared when the component unmounts.
 */
export function useLongPress(onHold: (x: number, y: number) => void) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hold = useRef(onHold);
  hold.current = onHold;
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  return {
    start(e: TouchEvent) {
      cancel();
      const t = e.touches[0];
      if (!t) return;
      const x = t.clientX;
      const y = t.clientY;
      timer.current = setTimeout(() => {
        timer.current = null;
        vibrate(10);
        hold.current(x, y);
      }, LONG_PRESS_MS);
    },
    cancel,
  };
}

/** Sizes a growing text area to its content, at most 70 % of the window's height. */
export function growTextArea(el: HTMLTextAreaElement | null): void {
  if (!el) return;
  el.style.height = 'auto';
  el.style.height = Math.min(el.scrollHeight, 0.7 * window.innerHeight) + 'px';
}
