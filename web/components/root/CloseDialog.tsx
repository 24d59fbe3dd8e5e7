// The question asked before the window closes with unsent changes.
import { Dialog } from '../frame/Dialog';
import type { CloseGuard } from './closeGuard';
import { messages } from '../../store/messages';

export function CloseDialog({ guard, running }: { guard: CloseGuard; running: boolean }) {
  return (
    <Dialog overlayClass="close-overlay" class="close-dialog" onCancel={() => guard.overlayClick()}>
      <div class="close-dialog-title">{messages.sync.question}</div>
      <div class="close-dialog-text">{messages.frame.windowCloseText}</div>
      <div class="close-dialog-buttons">
        <button type="button" class="close-btn-yes" disabled={running} onClick={() => void guard.confirmCloseWithSync()}>
          {running ? messages.sync.running : messages.common.yes}
        </button>
        <button type="button" class="close-btn-no" disabled={running} onClick={() => void guard.confirmCloseWithoutSync()}>
          {messages.common.no}
        </button>
        <button type="button" class="close-btn-cancel" disabled={running} onClick={() => guard.cancelWindowClose()}>
          {messages.common.cancel}
        </button>
      </div>
    </Dialog>
  );
}
