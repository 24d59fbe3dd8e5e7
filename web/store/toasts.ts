// Toasts: short messages that leave by themselves after a while.

import type { StateHolder } from './state';
import type { Toast, ToastKind } from './types';

export const TOAST_TIME_MS = 4000;

export function createToasts({ get, set }: StateHolder) {
  function dismissToast(id: number): void {
    const s = get();
    if (!s.toasts.some((t) => t.id === id)) return;
    set({ ...s, toasts: s.toasts.filter((t) => t.id !== id) });
  }
  function showToast(message: string, kind: ToastKind = 'info', timeMs = TOAST_TIME_MS): void {
    // The time plus a fraction, so toasts of the same millisecond differ.
    const toast: Toast = { id: Date.now() + Math.random(), message, kind };
    set({ ...get(), toasts: [...get().toasts, toast] });
    setTimeout(() => dismissToast(toast.id), timeMs);
  }
  return { showToast, dismissToast };
}

export type Toasts = ReturnType<typeof createToasts>;
