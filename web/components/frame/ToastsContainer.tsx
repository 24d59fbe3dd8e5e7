// The store's toasts in the top right corner of the window.
import { memo } from 'preact/compat';
import { appStore, type Toast } from '../../store';
import { useStore } from '../useStore';
import { SvgIcon } from './SvgIcon';
import { messages } from '../../store/messages';
import './ToastsContainer.css';

const ToastItem = memo(function ToastItem({ toast }: { toast: Toast }) {
  return (
    <div class={`toast toast-${toast.kind}`} role="status">
      <div class="toast-message">{toast.message}</div>
      <button type="button" class="toast-close" title={messages.common.close} onClick={() => appStore.dismissToast(toast.id)}>
        <SvgIcon name="x" size={14} />
      </button>
    </div>
  );
});

export function ToastsContainer() {
  const toasts = useStore((s) => s.toasts);
  return (
    <div class="toasts-container">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} />
      ))}
    </div>
  );
}
