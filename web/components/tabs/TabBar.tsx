// The strip of tabs above a panel: tabs, the tool buttons, the tab menu,
// saving, renaming, the close dialogs, reordering by mouse and the server
// browser for opening and saving files on the server.

import { useEffect, useRef, useState } from 'preact/hooks';
import { appStore, fileKey } from '../../store';
import type { PanelTab } from '../../store';
import { dialogAsk, revealInFileManager } from '../../store/host';
import { Dialog } from '../frame/Dialog';
import { Menu, MenuItem } from '../frame/Menu';
import { SvgIcon } from '../frame/SvgIcon';
import { WebdavBrowser } from '../webdav/WebdavBrowser';
import { useLongPress } from './press';
import { closeDecision, menuMoveTarget, webdavSavePath } from './rules';
import { messages } from '../../store/messages';
import './TabBar.css';

export interface TabBarProps {
  tabs: PanelTab[];
  activeTab: string | null;
  /** The panel the bar is above: tasks on the left, notes on the right. */
  side: 'left' | 'right';
  onNewTab: () => void;
  onTabClick: (id: string) => void;
  /** Closes a tab; the bar waits for a returned promise. */
  onTabClose: (id: string) => unknown;
}

interface MenuState {
  visible: boolean;
  x: number;
  y: number;
  tab: PanelTab | null;
}

const closedMenu: MenuState = { visible: false, x: 0, y: 0, tab: null };

interface BrowserState {
  mode: 'open' | 'save';
  tab: PanelTab | null;
}

const isSyncMode = () => appStore.getState().settings.webdavUrl !== '';

function listOfTab(tab: PanelTab) {
  const s = appStore.getState();
  const key = fileKey(tab);
  return tab.type === 'todo' ? s.tasks[key] : s.notes[key];
}

/** The current record of a tab, which may have changed since a menu opened. */
function currentTab(tab: PanelTab): PanelTab | undefined {
  const s = appStore.getState();
  return [...s.leftTabs, ...s.rightTabs].find((t) => t.id === tab.id);
}

function rename(tab: PanelTab): void {
  const answer = window.prompt(messages.tabs.renamePrompt, tab.title);
  if (answer === null) return;
  const title = answer.trim();
  if (title !== '' && title !== tab.title) appStore.updateTab(tab.id, { title });
}

export function TabBar({ tabs, activeTab, side, onNewTab, onTabClick, onTabClose }: TabBarProps) {
  const [menu, setMenu] = useState<MenuState>(closedMenu);
  const [pending, setPending] = useState<{ tab: PanelTab; unsaved: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const [browser, setBrowser] = useState<BrowserState | null>(null);
  const dragIndex = useRef<number | null>(null);
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const holdTab = useRef<PanelTab | null>(null);
  const press = useLongPress((x, y) => {
    if (holdTab.current) setMenu({ visible: true, x, y, tab: holdTab.current });
  });

  const reorder = (from: number, to: number) =>
    side === 'left' ? appStore.reorderLeftTabs(from, to) : appStore.reorderRightTabs(from, to);

  // Live reordering: a press on a tab, then every move over another tab of
  // this bar moves the pressed tab there.
  useEffect(() => {
    const move = (e: MouseEvent) => {
      if (dragIndex.current === null) return;
      e.preventDefault();
      const el = document.elementFromPoint(e.clientX, e.clientY);
      const over = el?.closest('.tab') as HTMLElement | null;
      const id = over?.getAttribute('data-tab-id');
      if (!id) return;
      const to = tabsRef.current.findIndex((t) => t.id === id);
      if (to >= 0 && to !== dragIndex.current) {
        reorder(dragIndex.current, to);
        dragIndex.current = to;
      }
    };
    const up = () => {
      if (dragIndex.current === null) return;
      dragIndex.current = null;
      document.body.style.userSelect = '';
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [side]);

  async function requestClose(tab: PanelTab): Promise<void> {
    setMenu(closedMenu);
    const now = currentTab(tab) ?? tab;
    switch (closeDecision(now, listOfTab(now), isSyncMode())) {
      case 'sync-dialog':
        setPending({ tab: now, unsaved: true });
        return;
      case 'confirm':
        setPending({ tab: now, unsaved: false });
        return;
      case 'close':
        await onTabClose(now.id);
        return;
      case 'save-question': {
        let yes: boolean | null;
        try {
          yes = await dialogAsk(messages.dialogs.confirmTitle, messages.dialogs.saveChanges(now.title), 'warning');
        } catch {
          return;
        }
        // Dismissed (Escape, the box closed): the tab stays as it is.
        if (yes === null || (yes && !(await appStore.saveTab(now)))) return;
        await onTabClose(now.id);
        return;
      }
    }
  }

  async function syncThenClose(tab: PanelTab): Promise<void> {
    setBusy(true);
    const run = appStore.syncFiles();
    // The dialog leaves before the outcome is shown.
    await run.catch(() => undefined);
    setBusy(false);
    setPending(null);
    const report = await appStore.reportSync(run, 'tabClose');
    // A synchronisation that failed keeps the tab: its changes may be nowhere else.
    if (report === null || report.errors.length > 0) return;
    await onTabClose(tab.id);
  }

  async function handleWebdavSelect(remotePath: string): Promise<void> {
    const shown = browser;
    setBrowser(null);
    if (!shown) return;
    if (shown.mode === 'open') {
      try {
        await appStore.webdavOpenTab(side === 'left' ? 'todo' : 'notes', remotePath);
      } catch (err) {
        await appStore.showErrorDialog(String(err));
      }
      return;
    }
    const tab = shown.tab;
    if (!tab) return;
    const path = webdavSavePath(remotePath);
    let saved: boolean;
    try {
      saved = await appStore.webdavSaveTab(tab.id, tab.type, path);
    } catch (err) {
      await appStore.showErrorDialog(String(err));
      return;
    }
    if (saved) await appStore.showInfoDialog(messages.dialogs.savedTitle, messages.webdav.savedTo(path));
    else await appStore.showErrorDialog(messages.webdav.tabNotSaved(path));
  }

  async function openFile(): Promise<void> {
    const path = await appStore.openFileDialog();
    if (!path) return;
    await (side === 'left' ? appStore.addLeftTab(path) : appStore.addRightTab(path));
  }

  const menuTab = menu.tab;
  const item = (label: string, action: () => void, cls = 'menu-item') => (
    <MenuItem class={cls} onSelect={action}>
      {label}
    </MenuItem>
  );
  const cancelClose = () => {
    if (!busy) setPending(null);
  };

  return (
    <div class="tab-bar">
      <div class="tabs" role="tablist">
        {tabs.map((tab, index) => (
          <div
            key={tab.id}
            role="tab"
            tabIndex={0}
            class={tab.id === activeTab ? 'tab active' : 'tab'}
            data-tab-type={side}
            data-tab-id={tab.id}
            onClick={() => onTabClick(tab.id)}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ visible: true, x: e.clientX, y: e.clientY, tab });
            }}
            onMouseDown={(e) => {
              if (e.button !== 0 || (e.target as Element).closest('.tab-close')) return;
              dragIndex.current = index;
              document.body.style.userSelect = 'none';
            }}
            onTouchStart={(e) => {
              holdTab.current = tab;
              press.start(e);
            }}
            onTouchMove={press.cancel}
            onTouchEnd={press.cancel}
          >
            <span class="tab-title">{(tab.isModified ? '* ' : '') + tab.title}</span>
            <button
              type="button"
              class="tab-close"
              title={messages.common.close}
              onClick={(e) => {
                e.stopPropagation();
                void requestClose(tab);
              }}
            >
              <SvgIcon name="x" size={12} />
            </button>
          </div>
        ))}
      </div>
      <div class="tab-tools">
        <button type="button" class="tool-btn btn-tool" title={messages.tabs.newTab} onClick={onNewTab}>
          <SvgIcon name="plus" size={18} />
        </button>
        <button type="button" class="tool-btn btn-tool" title={messages.tabs.openFile} onClick={() => void openFile()}>
          <SvgIcon name="folderOpen" size={18} />
        </button>
        <button
          type="button"
          class="tool-btn btn-tool"
          title={messages.webdav.openTitle}
          onClick={() => setBrowser({ mode: 'open', tab: null })}
        >
          <SvgIcon name="cloud" size={18} />
        </button>
      </div>

      {menu.visible && menuTab && (
        <Menu x={menu.x} y={menu.y} class="tab-context-menu" onClose={() => setMenu(closedMenu)}>
          {item(messages.common.save, () => void appStore.saveTab(menuTab))}
          {item(messages.tabs.saveAs, () => void appStore.saveTabAs(menuTab))}
          {item(messages.tabs.rename, () => rename(menuTab))}
          {item(messages.sync.run, () => void appStore.reportSync(appStore.syncFiles(), 'asked'))}
          <div class="menu-separator" />
          {item(messages.tabs.saveToWebdav, () => setBrowser({ mode: 'save', tab: menuTab }))}
          {item(messages.tabs.openFromWebdav, () => setBrowser({ mode: 'open', tab: null }))}
          {menuTab.path && (
            <>
              <div class="menu-separator" />
              {item(messages.tabs.reveal, () => void revealInFileManager(menuTab.path!).catch(() => undefined))}
            </>
          )}
          <div class="menu-separator" />
          {item(messages.common.sortMode, () => appStore.setSortMode(side === 'left' ? 'tasks' : 'notes'))}
          {item(messages.tabs.moveLeft, () => {
            const to = menuMoveTarget(tabsRef.current, menuTab.id, -1);
            if (to !== null) reorder(to + 1, to);
          })}
          {item(messages.tabs.moveRight, () => {
            const to = menuMoveTarget(tabsRef.current, menuTab.id, 1);
            if (to !== null) reorder(to - 1, to);
          })}
          <div class="menu-separator" />
          {item(messages.common.close, () => void requestClose(menuTab), 'menu-item menu-item-danger')}
        </Menu>
      )}

      {pending && (
        <Dialog overlayClass="tab-dialog-backdrop" class="tab-dialog" onCancel={cancelClose}>
          {pending.unsaved ? (
            <>
              <h3 class="tab-dialog-title">{messages.sync.question}</h3>
              <p class="tab-dialog-text">{messages.tabs.unsavedQuestion(pending.tab.title)}</p>
              <div class="tab-dialog-buttons">
                <button
                  type="button"
                  class="btn-primary"
                  disabled={busy}
                  onClick={() => void syncThenClose(pending.tab)}
                >
                  {busy ? messages.sync.running : messages.common.yes}
                </button>
                <button
                  type="button"
                  class="btn-plain"
                  disabled={busy}
                  onClick={() => {
                    setPending(null);
                    void onTabClose(pending.tab.id);
                  }}
                >
                  {messages.common.no}
                </button>
                <button type="button" class="btn-plain" disabled={busy} onClick={cancelClose}>
                  {messages.common.cancel}
                </button>
              </div>
            </>
          ) : (
            <>
              <h3 class="tab-dialog-title">{messages.tabs.closeTitle}</h3>
              <p class="tab-dialog-text">{messages.tabs.closeQuestion(pending.tab.title)}</p>
              <div class="tab-dialog-buttons">
                <button
                  type="button"
                  class="btn-primary"
                  onClick={() => {
                    setPending(null);
                    void onTabClose(pending.tab.id);
                  }}
                >
                  {messages.common.yes}
                </button>
                <button type="button" class="btn-plain" onClick={cancelClose}>
                  {messages.common.cancel}
                </button>
              </div>
            </>
          )}
        </Dialog>
      )}

      {browser && (
        <WebdavBrowser
          mode={browser.mode}
          title={browser.mode === 'open' ? messages.webdav.openTitle : messages.webdav.saveTitle}
          initialFileName={browser.mode === 'save' ? (browser.tab?.title ?? '') : ''}
          onSelect={(p) => void handleWebdavSelect(p)}
          onCancel={() => setBrowser(null)}
        />
      )}
    </div>
  );
}
