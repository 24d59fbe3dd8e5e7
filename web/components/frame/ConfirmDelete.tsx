// The question before a task or a note is deleted: "Удалить" deletes it;
// "Отмена", Escape and a click on the dimmed area keep it.

import { Dialog } from './Dialog';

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
      <h4 class="confirm-title">Подтверждение удаления</h4>
      <p class="confirm-text">{text}</p>
      <div class="confirm-buttons">
        <button type="button" class="btn-cancel" onClick={onCancel}>
          Отмена
        </button>
        <button type="button" class="btn-danger" onClick={onConfirm}>
          Удалить
        </button>
      </div>
    </Dialog>
  );
}
