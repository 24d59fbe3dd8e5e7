// The narrow bar at the left edge of the desktop layout.
import { appStore } from '../../store';
import { useStore } from '../useStore';
import { SvgIcon } from './SvgIcon';
import { useSessionRestored } from './restored';
import { messages } from '../../store/messages';
import './Sidebar.css';

export function Sidebar() {
  const showTodo = useStore((s) => s.settings.showTodoPanel);
  const showNotes = useStore((s) => s.settings.showNotesPanel);
  const restored = useSessionRestored();
  return (
    <nav class="sidebar">
      <button type="button" class={'sidebar-btn' + (showTodo ? ' active' : '')} title={messages.frame.tasks} onClick={() => appStore.toggleTodoPanel()}>
        <SvgIcon name="checkSquare" size={22} />
      </button>
      <button type="button" class={'sidebar-btn' + (showNotes ? ' active' : '')} title={messages.frame.notes} onClick={() => appStore.toggleNotesPanel()}>
        <SvgIcon name="fileText" size={22} />
      </button>
      <div class="spacer" />
      <button type="button" class="sidebar-btn" title={messages.sync.run} onClick={() => void appStore.reportSync(appStore.syncFiles(), 'asked')}>
        <SvgIcon name="refreshCw" size={22} />
      </button>
      <button
        type="button"
        class="sidebar-btn"
        title={messages.frame.settings}
        disabled={!restored}
        onClick={() => appStore.openSettings()}
      >
        <SvgIcon name="settings" size={22} />
      </button>
    </nav>
  );
}
