// The page's root: start-up, the desktop and mobile layouts, the sort-mode
// exit button, the close dialog and the boundary that catches a render failure.
import { memo } from 'preact/compat';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { appStore, type AppState, type PanelTab, type Side } from '../../store';
import { useStore } from '../useStore';
import { DragLayer, useDragAndDrop, type SwipeHandlers } from '../dnd';
import { NotesPanel } from '../notes/NotesPanel';
import { SettingsModal } from '../settings/SettingsModal';
import { TabBar } from '../tabs/TabBar';
import { TodoPanel } from '../tasks/TodoPanel';
import { Sidebar } from '../frame/Sidebar';
import { Splitter } from '../frame/Splitter';
import { SvgIcon } from '../frame/SvgIcon';
import { ToastsContainer } from '../frame/ToastsContainer';
import { noteRestoreSettled, useSessionRestored } from '../frame/restored';
import { CloseDialog } from './CloseDialog';
import { CLOSE_SAVE_LIMIT_MS, createCloseGuard, type CloseDialogState } from './closeGuard';
import { ErrorBoundary } from './ErrorBoundary';
import { invoke } from '../../store/host';
import { listenCloseRequests, startRoot } from './startup';
import { currentTheme, subscribeTheme } from './theme';
import { messages } from '../../store/messages';
import './AppRoot.css';

export const MOBILE_WIDTH = 768;

const SIDES = {
  left: {
    tabs: (s: AppState) => s.leftTabs,
    active: (s: AppState) => s.activeLeftTab,
    onNewTab: () => void appStore.addLeftTab(),
    onTabClick: (id: string) => appStore.setActiveLeftTab(id),
    onTabClose: (id: string) => void appStore.closeLeftTab(id),
    empty: messages.frame.noTaskTab,
    emptyMobile: messages.frame.noTaskTabMobile,
  },
  right: {
    tabs: (s: AppState) => s.rightTabs,
    active: (s: AppState) => s.activeRightTab,
    onNewTab: () => void appStore.addRightTab(),
    onTabClick: (id: string) => appStore.setActiveRightTab(id),
    onTabClose: (id: string) => void appStore.closeRightTab(id),
    empty: messages.frame.noNotesTab,
    emptyMobile: messages.frame.noNotesTabMobile,
  },
} as const;

const NO_TABS: PanelTab[] = [];

/** One side: its tab bar over the panel body. */
const PanelSide = memo(function PanelSide({ side, swipe }: { side: Side; swipe?: SwipeHandlers }) {
  const def = SIDES[side];
  const tabs = useStore(def.tabs) ?? NO_TABS;
  const activeId = useStore(def.active) ?? null;
  const active = activeId === null ? undefined : tabs.find((t) => t.id === activeId);
  const { slideClass, ...handlers } = swipe ?? { slideClass: '' };
  return (
    <div class="panel-content">
      <TabBar
        tabs={tabs}
        activeTab={activeId}
        side={side}
        onNewTab={def.onNewTab}
        onTabClick={def.onTabClick}
        onTabClose={def.onTabClose}
      />
      <div
        class={'panel-body' + (slideClass ? ' ' + slideClass : '')}
        // Without a tab the empty body is the side's drop target: a row dropped
        // there lands in a new tab.
        data-drop-panel={active ? undefined : side === 'left' ? 'tasks' : 'notes'}
        {...handlers}
      >
        {active ? (
          side === 'left' ? (
            <TodoPanel tab={active} />
          ) : (
            <NotesPanel tab={active} />
          )
        ) : (
          <div class="empty-state">{swipe ? def.emptyMobile : def.empty}</div>
        )}
      </div>
    </div>
  );
});

const DesktopLayout = memo(function DesktopLayout() {
  const showTodo = useStore((s) => s.settings.showTodoPanel);
  const showNotes = useStore((s) => s.settings.showNotesPanel);
  let content;
  if (showTodo && showNotes) {
    content = <Splitter left={<PanelSide side="left" />} right={<PanelSide side="right" />} />;
  } else if (showTodo || showNotes) {
    content = <PanelSide side={showTodo ? 'left' : 'right'} />;
  } else {
    content = (
      <div class="empty-state no-panels">
        <div class="no-panels-icons">
          <SvgIcon name="checkSquare" size={28} />
          <SvgIcon name="fileText" size={28} />
        </div>
        <div class="no-panels-title">{messages.frame.noPanelsTitle}</div>
        <div class="no-panels-hint">{messages.frame.noPanelsHint}</div>
      </div>
    );
  }
  return (
    <div class="main-layout">
      <Sidebar />
      <div class="content-area">{content}</div>
    </div>
  );
});

function MobileBar({ side, onSide }: { side: Side; onSide(side: Side): void }) {
  const restored = useSessionRestored();
  return (
    <div class="mobile-bar">
      <button type="button" class={'mobile-bar-btn' + (side === 'left' ? ' active' : '')} onClick={() => onSide('left')}>
        <SvgIcon name="checkSquare" size={26} />
        <span class="mobile-bar-label">{messages.frame.tasks}</span>
      </button>
      <button type="button" class={'mobile-bar-btn' + (side === 'right' ? ' active' : '')} onClick={() => onSide('right')}>
        <SvgIcon name="fileText" size={26} />
        <span class="mobile-bar-label">{messages.frame.notes}</span>
      </button>
      <button type="button" class="mobile-bar-btn" onClick={() => void appStore.reportSync(appStore.syncFiles(), 'asked')}>
        <SvgIcon name="refreshCw" size={26} />
        <span class="mobile-bar-label">{messages.frame.mobileSync}</span>
      </button>
      <button type="button" class="mobile-bar-btn" disabled={!restored} onClick={() => appStore.openSettings()}>
        <SvgIcon name="settings" size={26} />
        <span class="mobile-bar-label">{messages.frame.mobileSettings}</span>
      </button>
    </div>
  );
}

function MobileLayout({ side, onSide, swipe }: { side: Side; onSide(side: Side): void; swipe: SwipeHandlers }) {
  return (
    <div class="main-layout mobile">
      <div class="content-area">
        <PanelSide side={side} swipe={swipe} />
      </div>
      <MobileBar side={side} onSide={onSide} />
    </div>
  );
}

/** Reloads the page after the pending workspace write, so the last edits come back. */
async function reloadPage(): Promise<void> {
  const limit = new Promise((r) => setTimeout(r, CLOSE_SAVE_LIMIT_MS));
  await Promise.race([appStore.saveSessionNow().catch(() => false), limit]);
  window.location.reload();
}

function useTheme() {
  const [theme, setTheme] = useState(currentTheme);
  useEffect(() => subscribeTheme(setTheme), []);
  return theme;
}

export function AppRoot() {
  const theme = useTheme();
  const sortMode = useStore((s) => s.sortMode !== null);
  const [width, setWidth] = useState(() => window.innerWidth);
  const [mobileSide, setMobileSide] = useState<Side>('left');
  const guard = useMemo(
    () =>
      createCloseGuard({
        getState: () => appStore.getState(),
        syncFiles: () => appStore.syncFiles(),
        saveSessionNow: () => appStore.saveSessionNow(),
        reportSync: (run, trigger) => appStore.reportSync(run, trigger),
        invoke: (name, args) => invoke(name, args),
      }),
    [],
  );
  const [closeDialog, setCloseDialog] = useState<CloseDialogState>(guard.dialog);
  useEffect(() => guard.subscribe(setCloseDialog), [guard]);

  // Start-up steps in their order: these, the drag-and-drop listeners, then
  // the close requests (effects run in the order they are declared).
  useEffect(() => startRoot({ onWidth: setWidth, onRestoreSettled: noteRestoreSettled }), []);
  const dnd = useDragAndDrop({ mobileSide });
  useEffect(() => listenCloseRequests(guard), [guard]);

  const mobile = width < MOBILE_WIDTH;
  return (
    <div class={'app-root' + (sortMode ? ' sort-mode' : '') + ' theme-' + theme}>
      <ErrorBoundary onReload={reloadPage}>
        <SettingsModal />
        <ToastsContainer />
        <DragLayer ghost={dnd.ghost} sortMode={sortMode} />
        {sortMode && (
          <button type="button" class="sort-mode-exit" title={messages.frame.exitSortMode} onClick={() => appStore.exitSortMode()}>
            <SvgIcon name="x" size={18} />
          </button>
        )}
        {mobile ? <MobileLayout side={mobileSide} onSide={setMobileSide} swipe={dnd.swipe} /> : <DesktopLayout />}
      </ErrorBoundary>
      {/* Outside the boundary: the window can still be closed after a render failure. */}
      {closeDialog.open && <CloseDialog guard={guard} running={closeDialog.running} />}
    </div>
  );
}
