// Text from a global hot key goes into the active tab of its side, or into
// a new unsaved tab made for it.
import type { AppState } from '../../store';

export const NEW_TAB_INSERT_DELAY_MS = 300;

export interface HotkeyInsertDeps {
  getState(): AppState;
  addLeftTab(): Promise<void>;
  addRightTab(): Promise<void>;
  createHotkeyTask(text: string): void;
  createHotkeyNote(text: string): void;
}

export async function insertFromHotkey(deps: HotkeyInsertDeps, side: 'task' | 'note', payload: unknown): Promise<void> {
  const text = typeof payload === 'string' ? payload : '';
  if (text.trim() === '') return;
  const s = deps.getState();
  const [tabs, active, add, create] =
    side === 'task'
      ? [s.leftTabs, s.activeLeftTab, deps.addLeftTab, deps.createHotkeyTask]
      : [s.rightTabs, s.activeRightTab, deps.addRightTab, deps.createHotkeyNote];
  if (active !== null && tabs.some((t) => t.id === active)) {
    create(text);
    return;
  }
  await add();
  setTimeout(() => create(text), NEW_TAB_INSERT_DELAY_MS);
}
