// A task row's menu (conversion to a note, sort mode, moves to other tabs)
// and the confirmation asked before a task is deleted.
import { appStore, type PanelTab, type Task } from '../../store';
import { ConfirmDelete } from '../frame/ConfirmDelete';
import { Menu, MenuItem } from '../frame/Menu';
import { SvgIcon } from '../frame/SvgIcon';
import { messages } from '../../store/messages';

export interface MenuState {
  visible: boolean;
  x: number;
  y: number;
  task: Task | null;
}
export const CLOSED_MENU: MenuState = { visible: false, x: 0, y: 0, task: null };

const tabLabel = (t: PanelTab) => (t.isModified ? '* ' + t.title : t.title);

/** The row menu while it is open; the tabs of both sides are offered as move targets. */
export function TaskRowMenu({
  menu,
  leftTabs,
  rightTabs,
  onClose,
}: {
  menu: MenuState;
  leftTabs: readonly PanelTab[];
  rightTabs: readonly PanelTab[];
  onClose(): void;
}) {
  const task = menu.task;
  if (!menu.visible || !task) return null;
  return (
    <Menu x={menu.x} y={menu.y} class="task-context-menu" anyClickCloses onClose={onClose}>
      <MenuItem class="task-menu-item" onSelect={() => appStore.taskToNote(task.id)}>
        <SvgIcon name="arrowRight" size={14} />
        {messages.tasks.toNotes}
      </MenuItem>
      <div class="menu-separator" />
      <MenuItem class="task-menu-item" onSelect={() => appStore.setSortMode('tasks')}>
        {messages.common.sortMode}
      </MenuItem>
      {leftTabs.length > 1 && (
        <>
          <div class="menu-separator" />
          <div class="menu-heading">{messages.tasks.taskTabsHeading}</div>
          {leftTabs.map((t) => (
            <MenuItem key={t.id} class="task-menu-item" onSelect={() => appStore.moveTaskToTab(task.id, t.id)}>
              {tabLabel(t)}
            </MenuItem>
          ))}
        </>
      )}
      {rightTabs.length > 0 && (
        <>
          <div class="menu-separator" />
          <div class="menu-heading">{messages.tasks.notesTabsHeading}</div>
          {rightTabs.map((t) => (
            <MenuItem key={t.id} class="task-menu-item" onSelect={() => appStore.taskToNote(task.id, t.id)}>
              {tabLabel(t)}
            </MenuItem>
          ))}
        </>
      )}
    </Menu>
  );
}

/** Asks before the task with the id is deleted from the list under `listKey`. */
export function ConfirmTaskDelete({ id, listKey, onDone }: { id: string; listKey: string; onDone(): void }) {
  return (
    <ConfirmDelete
      overlayClass="confirm-overlay"
      text={messages.tasks.confirmDelete}
      onCancel={onDone}
      onConfirm={() => {
        appStore.deleteTask(listKey, id);
        onDone();
      }}
    />
  );
}
