// The program's default settings, as a workspace file stores them, for the
// end-to-end tests that write a workspace before the program starts.
export const DEFAULT_SETTINGS = Object.freeze({
  showTodoPanel: true,
  showNotesPanel: true,
  autoRefreshEnabled: false,
  autoRefreshDelay: 10,
  todoFilePath: 'todo.txt',
  notesFilePath: 'notes.txt',
  hotkeyTaskInsert: 'Ctrl+Shift+Alt+C',
  hotkeyNoteInsert: 'Ctrl+Shift+Alt+V',
  confirmDelete: true,
  webdavUrl: '',
  webdavUser: '',
  webdavPass: '',
  webdavAllowInvalidCerts: false,
  trashRetentionDays: 30,
  fontSize: 13,
  alwaysOnTop: false,
  theme: 'auto',
});

/** The default settings with the given ones over them. */
export const settingsWith = (patch = {}) => ({ ...DEFAULT_SETTINGS, ...patch });
