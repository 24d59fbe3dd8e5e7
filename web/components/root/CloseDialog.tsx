// The question asked before the window closes with unsent changes.
import { Dialog } from '../frame/Dialog';
import type { CloseGuard } from './closeGuard';

export function CloseDialog({ guard, running }: { guard: CloseGuard; running: boolean }) {
  return (
    <Dialog overlayClass="close-overlay" class="close-dialog" onCancel={() => guard.overlayClick()}>
      <div class="close-dialog-title">Синхронизировать файлы?</div>
      <div class="close-dialog-text">
        Внесены изменения, которые еще не отправлены на сервер. Синхронизировать перед закрытием?
      </div>
      <div class="close-dialog-buttons">
        <button type="button" class="close-btn-yes" disabled={running} onClick={() => void guard.confirmCloseWithSync()}>
          {running ? 'Синхронизация…' : 'Да'}
        </button>
        <button type="button" class="close-btn-no" disabled={running} onClick={() => void guard.confirmCloseWithoutSync()}>
          Нет
        </button>
        <button type="button" class="close-btn-cancel" disabled={running} onClick={() => guard.cancelWindowClose()}>
          Отмена
        </button>
      </div>
    </Dialog>
  );
}
