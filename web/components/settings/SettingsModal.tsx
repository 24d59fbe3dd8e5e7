// The settings dialog: edits a working copy of the settings taken when it
// opens and hands the whole copy to the store on Save; Cancel drops it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { appStore, type AppSettings } from '../../store';
import { invoke } from '../../store/host';
import { Dialog } from '../frame/Dialog';
import { SvgIcon } from '../frame/SvgIcon';
import { useStore } from '../useStore';
import { captureHotkey } from './hotkeys';
import { USER_INFO_MESSAGE, urlHasUserInfo } from './credentials';
import { messages } from '../../store/messages';
import './SettingsModal.css';

type NumberKey = 'autoRefreshDelay' | 'trashRetentionDays' | 'fontSize';
type BoolKey = {
  [K in keyof AppSettings]: AppSettings[K] extends boolean ? K : never;
}[keyof AppSettings];
type TextKey = 'todoFilePath' | 'notesFilePath' | 'webdavUrl' | 'webdavUser' | 'webdavPass';
type HotkeyKey = 'hotkeyTaskInsert' | 'hotkeyNoteInsert';

/** A cleared number field holds null until the user types a number again. */
export type SettingsCopy = Omit<AppSettings, NumberKey> & Record<NumberKey, number | null>;

const DEFAULT_TASK_HOTKEY = 'Ctrl+Shift+Alt+C';
const DEFAULT_NOTE_HOTKEY = 'Ctrl+Shift+Alt+V';

/**
 * Registers the saved combinations at once, so a combination the host refuses
 * (an unknown key, one another program holds) is shown to the user instead of
 * leaving both hot keys silently dead.
 */
function registerHotkeys(copy: SettingsCopy): void {
  invoke('set_hotkeys', {
    taskShortcut: copy.hotkeyTaskInsert || DEFAULT_TASK_HOTKEY,
    noteShortcut: copy.hotkeyNoteInsert || DEFAULT_NOTE_HOTKEY,
  }).catch((err: unknown) => {
    appStore.showToast(messages.settings.hotkeysNotSet(String(err)), 'error');
  });
}

export function SettingsModal() {
  const open = useStore((s) => s.settingsOpen);
  const [copy, setCopy] = useState<SettingsCopy | null>(null);
  const [urlError, setUrlError] = useState<string | null>(null);
  const opening = useRef(0);

  useEffect(() => {
    const current = ++opening.current;
    setUrlError(null);
    if (!open) {
      setCopy(null);
      return;
    }
    const taken: SettingsCopy = { ...appStore.getState().settings };
    setCopy(taken);
    const user = taken.webdavUser;
    if (user && !taken.webdavPass) {
      void appStore.webdavPasswordLoad(user).then((password) => {
        if (!password || current !== opening.current) return;
        // A password typed meanwhile, or one for another user name, stays.
        setCopy((c) => (c && c.webdavUser === user && c.webdavPass === '' ? { ...c, webdavPass: password } : c));
      });
    }
  }, [open]);

  if (!open || !copy) return null;

  const set = <K extends keyof SettingsCopy>(key: K, value: SettingsCopy[K]) =>
    setCopy((c) => (c ? { ...c, [key]: value } : c));

  const checkbox = (key: BoolKey, label: string) => (
    <label class="checkbox-label">
      <input type="checkbox" checked={copy[key]} onChange={(e) => set(key, e.currentTarget.checked)} />
      {label}
    </label>
  );

  const text = (key: TextKey, label: string, placeholder?: string, masked = false) => (
    <label class="field-label">
      {label}
      <input
        // A masked field is an ordinary text field as far as typing goes.
        type={(masked ? 'password' : 'text') as 'text'}
        // The address field takes the row: its example and most addresses
        // are longer than the other fields.
        class={key === 'webdavUrl' ? 'field-input url-input' : 'field-input'}
        placeholder={placeholder}
        value={copy[key]}
        onInput={(e) => {
          set(key, e.currentTarget.value);
          if (key === 'webdavUrl') setUrlError(null);
        }}
      />
    </label>
  );

  const number = (key: NumberKey, label: string, min: number, max: number, width?: number) => (
    <label class="field-label">
      {label}
      <input
        type="number"
        class="field-input"
        min={min}
        max={max}
        style={width ? { width: `${width}px`, flex: 'none' } : undefined}
        value={copy[key] ?? ''}
        onInput={(e) => {
          const raw = e.currentTarget.value;
          const n = raw === '' ? null : Number(raw);
          set(key, n === null || Number.isNaN(n) ? null : n);
        }}
      />
    </label>
  );

  const hotkey = (key: HotkeyKey, label: string) => (
    <label class="field-label">
      {label}
      <input
        type="text"
        class="field-input hotkey-input"
        readOnly
        placeholder={messages.settings.hotkeyPlaceholder}
        value={copy[key]}
        onKeyDown={(e) => {
          e.preventDefault();
          const result = captureHotkey(e);
          if (result.kind === 'leave') e.currentTarget.blur();
          else if (result.kind === 'record') set(key, result.text);
        }}
      />
    </label>
  );

  const save = () => {
    if (urlHasUserInfo(copy.webdavUrl)) {
      setUrlError(USER_INFO_MESSAGE);
      return;
    }
    appStore.updateSettings(copy as AppSettings);
    invoke('set_always_on_top', { alwaysOnTop: Boolean(copy.alwaysOnTop) }).catch((err: unknown) =>
      console.error('set_always_on_top error:', err),
    );
    registerHotkeys(copy);
    if (copy.webdavUser && copy.webdavPass) void appStore.webdavPasswordSave(copy.webdavUser, copy.webdavPass);
    appStore.closeSettings();
  };

  const openDevtools = () => {
    invoke('open_devtools').catch((err: unknown) => console.error('open_devtools error:', err));
  };

  return (
    <Dialog overlayClass="overlay" class="modal" onCancel={() => appStore.closeSettings()}>
      <h2 class="modal-title">
        <SvgIcon name="settings" size={18} />
        {messages.settings.title}
      </h2>

      <div class="section">
        <h3 class="section-title">{messages.settings.panels}</h3>
        {checkbox('showTodoPanel', messages.settings.showTodoPanel)}
        {checkbox('showNotesPanel', messages.settings.showNotesPanel)}
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.autoRefresh}</h3>
        {checkbox('autoRefreshEnabled', messages.settings.autoRefreshEnabled)}
        {number('autoRefreshDelay', messages.settings.autoRefreshDelay, 1, 3600)}
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.defaultFiles}</h3>
        {text('todoFilePath', messages.settings.todoFilePath)}
        {text('notesFilePath', messages.settings.notesFilePath)}
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.hotkeys}</h3>
        {hotkey('hotkeyTaskInsert', messages.settings.hotkeyTaskInsert)}
        {hotkey('hotkeyNoteInsert', messages.settings.hotkeyNoteInsert)}
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.webdav}</h3>
        {text('webdavUrl', messages.settings.webdavUrl, messages.settings.webdavUrlPlaceholder)}
        {urlError && (
          <div class="field-error" role="alert">
            {urlError}
          </div>
        )}
        {text('webdavUser', messages.settings.webdavUser)}
        {text('webdavPass', messages.settings.webdavPass, messages.settings.webdavPassPlaceholder, true)}
        {checkbox('webdavAllowInvalidCerts', messages.settings.webdavAllowInvalidCerts)}
        {number('trashRetentionDays', messages.settings.trashRetentionDays, 0, 3650)}
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.behaviour}</h3>
        {checkbox('confirmDelete', messages.settings.confirmDelete)}
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.appearance}</h3>
        <label class="field-label">
          {messages.settings.theme}
          <select class="field-input theme-select" value={copy.theme} onChange={(e) => set('theme', e.currentTarget.value)}>
            <option value="auto">{messages.settings.themeAuto}</option>
            <option value="light">{messages.settings.themeLight}</option>
            <option value="dark">{messages.settings.themeDark}</option>
          </select>
        </label>
        {checkbox('alwaysOnTop', messages.settings.alwaysOnTop)}
        <div class="hint">{messages.settings.alwaysOnTopHint}</div>
        {number('fontSize', messages.settings.fontSize, 10, 24, 80)}
        <div class="hint">{messages.settings.fontSizeHint}</div>
      </div>

      <div class="section">
        <h3 class="section-title">{messages.settings.development}</h3>
        <button type="button" class="btn-save" onClick={openDevtools}>
          {messages.settings.devtools}
        </button>
        <div class="hint">{messages.settings.devtoolsHint}</div>
      </div>

      <div class="actions">
        <button type="button" class="btn-save" onClick={save}>
          {messages.common.save}
        </button>
        <button type="button" class="btn-cancel" onClick={() => appStore.closeSettings()}>
          {messages.common.cancel}
        </button>
      </div>
    </Dialog>
  );
}
