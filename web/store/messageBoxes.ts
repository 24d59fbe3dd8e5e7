// The message boxes store actions show. A box that cannot be shown leaves a
// console line: there is nowhere else to say it.

import { dialogMessage, type MessageKind } from './host';
import { messages } from './messages';

async function box(title: string, message: string, kind: MessageKind): Promise<void> {
  try {
    await dialogMessage(title, message, kind);
  } catch (err) {
    console.error('dialog_message error:', err);
  }
}

export const infoBox = (title: string, message: string) => box(title, message, 'info');

/** The "Ошибка" box. */
export const errorBox = (message: string) => box(messages.dialogs.errorTitle, message, 'error');
