// Placeholder until the task panel lands.
import type { PanelTab } from '../../store';

export function TodoPanel(_props: { tab: PanelTab }) {
  return <div class="todo-panel" data-drop-panel="tasks" />;
}
