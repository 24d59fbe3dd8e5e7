// Placeholder until the tab bar lands.
import type { PanelTab } from '../../store';

export interface TabBarProps {
  tabs: PanelTab[];
  activeTab: string | null;
  type: 'left' | 'right';
  onNewTab: () => void;
  onTabClick: (id: string) => void;
  onTabClose: (id: string) => void;
}

export function TabBar(_props: TabBarProps) {
  return <div class="tab-bar" />;
}
