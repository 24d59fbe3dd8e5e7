// Placeholder until the notes panel lands.
import type { PanelTab } from '../../store';

export function NotesPanel(_props: { tab: PanelTab }) {
  return <div class="notes-panel" data-drop-panel="notes" />;
}
