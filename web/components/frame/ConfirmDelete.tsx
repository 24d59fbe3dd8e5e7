// The question before a task or a note is deleted: "Удалить" deletes it;
// "Отмена", Escape and a click on the dimmed area keep it.

import { Dialog } from './Dialog';
import { messages } from '../../store/messages';

export interface ConfirmDeleteProps {
  /** The overlay's own class (its stacking level differs by panel). */
  overlayClass: string;
  /** What is deleted, as a question. */
  text: string;
  onCancel(): void;
  onConfirm(): void;
}

export function ConfirmDelete({ overlayClass, text, onCancel, onConfirm }: ConfirmDeleteProps) {
  return (
    <Dialog overlayClass={overlayClass} class="confirm-box" onCancel={onCancel}>
      <h4 class="confirm-title">{messages.dialogs.confirmDeleteTitle}</h4>
      <p class="confirm-text">{text}</p>
      <div class="confirm-buttons">
        <button type="button" class="btn-cancel" onClick={onCancel}>
          {messages.common.cancel}
        </button>
        <button type="button" class="btn-danger" onClick={onConfirm}>
          {messages.common.delete}
        </button>
      </div>
    </Dialog>
  );
}
