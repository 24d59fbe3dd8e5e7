// The modal dialog for walking the server's folders and picking a file to
// open, or a folder and name to save a tab under. It lists and makes folders
// and reports the chosen path; opening and saving are the caller's.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Dialog } from '../frame/Dialog';
import { SvgIcon } from '../frame/SvgIcon';
import { Windowed } from '../window/Windowed';
import { appStore, safeDecodeUri, type WebDavEntry } from '../../store';
import { listFolder } from './actions';
import {
  childPath,
  folderLabel,
  parentPath,
  shownEntries,
  sizeText,
  withoutTxt,
} from './paths';
import { messages } from '../../store/messages';
import './WebdavBrowser.css';

export interface WebdavBrowserProps {
  mode?: 'open' | 'save';
  initialFileName?: string;
  title: string;
  onSelect: (remotePath: string) => void;
  onCancel?: () => void;
}

const entryKey = (e: WebDavEntry) => e.path;
// An entry's height before it is measured.
const ENTRY_ESTIMATE = 38;
// Entries rendered beyond each edge of the view; the first rendering of a
// listing is most of what the dialog adds to the server's answer.
const ENTRY_OVERSCAN = 4;

export function WebdavBrowser({ mode = 'open', initialFileName = '', title, onSelect, onCancel }: WebdavBrowserProps) {
  const [current, setCurrent] = useState('');
  const [entries, setEntries] = useState<WebDavEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fileName, setFileName] = useState('');
  // Only the listing started last may fill the dialog, so a slow answer for
  // a folder the user has already left does not replace the newer one.
  const latest = useRef(0);
  const mounted = useRef(true);
  const listRef = useRef<HTMLDivElement>(null);

  async function loadDir(path: string): Promise<void> {
    const ticket = ++latest.current;
    setLoading(true);
    const listing = await listFolder(path);
    if (!mounted.current || ticket !== latest.current) return;
    setEntries(listing.entries);
    setError(listing.error);
    setCurrent(path);
    setLoading(false);
  }

  // The listing starts as soon as the dialog is in the document, not after
  // its first paint: the server's answer is most of the wait.
  useLayoutEffect(() => {
    mounted.current = true;
    void loadDir('/');
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    setFileName(mode === 'save' ? withoutTxt(initialFileName) : '');
  }, [mode, initialFileName]);

  function activateEntry(entry: WebDavEntry): void {
    if (entry.is_dir) void loadDir(entry.path);
    else if (mode === 'save') setFileName(safeDecodeUri(entry.name));
    else onSelect(entry.path);
  }

  const up = parentPath(current);

  async function createFolder(): Promise<void> {
    const answer = window.prompt(messages.webdav.newFolderPrompt);
    const name = answer?.trim() ?? '';
    if (name === '') return;
    try {
      await appStore.webdavWrite(childPath(current, name + '/.keep'), '');
    } catch {
      // The action has written its console line; the list stays as it was.
      return;
    }
    await loadDir(current);
  }

  function saveHere(): void {
    const name = fileName.trim();
    if (name === '') return;
    onSelect(childPath(current, withoutTxt(name) + '.txt'));
  }

  const shown = shownEntries(entries);
  let body;
  if (loading) body = <div class="webdav-status">{messages.webdav.loading}</div>;
  else if (error !== null && shown.length === 0) body = <div class="webdav-status error">{error}</div>;
  else if (shown.length === 0) body = <div class="webdav-status">{messages.webdav.noFiles}</div>;
  else {
    const renderEntry = (entry: WebDavEntry) => (
      <div
        key={entry.path}
        class={entry.is_dir ? 'webdav-entry is-dir' : 'webdav-entry'}
        role="button"
        tabIndex={0}
        onClick={() => activateEntry(entry)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') activateEntry(entry);
        }}
      >
        <SvgIcon name={entry.is_dir ? 'folder' : 'file'} size={16} />
        <span class="entry-name">{safeDecodeUri(entry.name)}</span>
        {!entry.is_dir && <span class="entry-size">{sizeText(entry.size)}</span>}
      </div>
    );
    body = (
      <Windowed
        items={shown}
        keyOf={entryKey}
        scrollRef={listRef}
        estimate={ENTRY_ESTIMATE}
        overscan={ENTRY_OVERSCAN}
        render={renderEntry}
      />
    );
  }

  return (
    <Dialog overlayClass="webdav-overlay" class="webdav-dialog" roleOn="overlay" onCancel={() => onCancel?.()}>
      <div class="webdav-header">
        <h3>{title}</h3>
        <button type="button" class="btn-close webdav-close" title={messages.common.close} onClick={() => onCancel?.()}>
          <SvgIcon name="x" size={20} />
        </button>
      </div>
      <div class="toolbar webdav-toolbar">
        <button
          type="button"
          class="toolbar-btn webdav-up"
          disabled={up === null}
          onClick={() => {
            if (up !== null) void loadDir(up);
          }}
        >
          <SvgIcon name="arrowUp" size={14} />
          {messages.webdav.up}
        </button>
        <button type="button" class="toolbar-btn webdav-mkdir" onClick={() => void createFolder()}>
          <SvgIcon name="folder" size={14} />
          {messages.webdav.newFolder}
        </button>
        <span class="breadcrumb webdav-path">{folderLabel(current)}</span>
      </div>
      <div class="webdav-list" ref={listRef}>
        {body}
      </div>
      {mode === 'save' && (
        <div class="save-bar">
          <label class="save-label">{messages.webdav.fileNameLabel}</label>
          <input
            type="text"
            class="save-input"
            placeholder={messages.webdav.fileNamePlaceholder}
            value={fileName}
            onInput={(e) => setFileName(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') saveHere();
            }}
          />
          <span class="save-suffix">.txt</span>
          <button type="button" class="save-btn" disabled={fileName.trim() === ''} onClick={saveHere}>
            {messages.webdav.saveHere}
          </button>
        </div>
      )}
    </Dialog>
  );
}
