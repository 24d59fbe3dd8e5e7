// The texts the page shows the user, grouped by area: labels, titles, tool
// tips, placeholders, toasts, message boxes, sync report entries and the
// error texts the page builds. A text that takes values is a function.
// Error texts of host commands are shown as they arrive and are not here.

export const messages = {
  /** Words many controls share. */
  common: {
    save: 'Сохранить',
    cancel: 'Отмена',
  },

  /** Titles of the host's message and yes/no boxes. */
  dialogs: {
    errorTitle: 'Ошибка',
    confirmTitle: 'Подтверждение',
    savedTitle: 'Сохранено',
    saveChanges: (title: string) => `Сохранить изменения в "${title}"?`,
  },

  /** Reading and writing the open files. */
  files: {
    /** Stand-ins for a read or write failure that came without a text. */
    readFailed: 'read failed',
    writeFailed: 'write failed',
    writeError: 'ошибка записи',
    notRead: (path: string, error: string) =>
      `Не удалось прочитать файл ${path}: ${error}. Изменения не будут записаны в него, пока он не прочитается.`,
    notSaved: (path: string, error: string | null | undefined) => `Не удалось сохранить файл ${path}: ${error}`,
    notSavedQuoted: (path: string, error: string) => `Не удалось сохранить файл "${path}": ${error}`,
    savedAs: (path: string) => `Файл сохранён как "${path}"`,
    copyNotKept: 'не удалось сохранить рядом копию его текста, изменённого другой программой',
    openInNotesPanel: (path: string) =>
      `Файл ${path} уже открыт в панели заметок. Один файл нельзя открыть одновременно как задачи и как заметки.`,
    openInTasksPanel: (path: string) =>
      `Файл ${path} уже открыт в панели задач. Один файл нельзя открыть одновременно как задачи и как заметки.`,
    openInOtherTab: (path: string) =>
      `Файл ${path} уже открыт в другой вкладке этой панели. Один файл нельзя открыть в двух вкладках одной панели.`,
    unreadableClose: (title: string, error: string | undefined) =>
      `Файл "${title}" не удалось прочитать (${error}), изменения нельзя записать в него. Закрыть вкладку без сохранения?`,
    recordGone: 'Запись не найдена: её изменила или удалила другая программа. Ничего не изменено.',
    joinedCopyKept: (path: string, copy: string) =>
      `Файл ${path} изменила другая программа, и одну запись изменили обе стороны: сохранена ваша версия, текст другой программы сохранён рядом: ${copy}`,
    joinedBothKept: (path: string) =>
      `Файл ${path} изменила другая программа, и одну запись изменили обе стороны: сохранены обе версии, версия другой программы — отдельной записью.`,
    joinedMerged: (path: string) => `Файл ${path} изменила другая программа: её изменения объединены с вашими.`,
  },

  /** The workspace file and the restore at start. */
  workspace: {
    notRead: (refusal: string) =>
      `Не удалось прочитать файл рабочей области ${refusal}. Он не будет перезаписан, и вкладки этого сеанса не сохранятся.`,
    damaged: (copy: string) => `Файл рабочей области повреждён, вкладки не восстановлены. Его копия сохранена как ${copy}.`,
    notesTabNotRestored: (refusal: string, title: string) => `${refusal} Вкладка заметок "${title}" не восстановлена.`,
    unwritten: (names: string) =>
      `Изменения не были записаны в файлы при закрытии программы: ${names}. Они сохранены и будут записаны при следующей синхронизации.`,
  },

  /** Tabs of both panels. */
  tabs: {
    newTodoTitle: (n: number) => `Новый todo.txt ${n}`,
    newNotesTitle: (n: number) => `Новая заметка ${n}`,
    /** Titles of a tab whose path has no file name. */
    untitledTodo: 'untitled.txt',
    untitledNotes: 'notes.txt',
  },

  /** File synchronisation: the report toast, its boxes and its entries. */
  sync: {
    done: 'Синхронизация завершена',
    pushed: 'Загружено: ',
    pulled: 'Скачано: ',
    conflicts: 'Конфликты: ',
    errors: 'Ошибки: ',
    boxTitle: 'Синхронизация',
    savedAndSynced: 'Сохранено и синхронизировано',
    /** Labels of a report entry, before the file's path. */
    saveError: 'Ошибка сохранения',
    syncError: 'Ошибка синхронизации',
    notesSaveError: 'Ошибка сохранения заметок',
    notesLoadError: 'Ошибка загрузки заметок',
    noMirror:
      'Синхронизация с WebDAV невозможна: не удалось определить папку данных приложения для локального зеркала',
    serverUnavailable: 'WebDAV sync: server synchronisation is not available',
    serverFailed: (error: string) => 'WebDAV sync: ' + error,
    keptTask: (file: string, description: string) =>
      `${file}: задача «${description}» изменена и здесь, и на другом устройстве; другая версия сохранена отдельной задачей`,
    keptNote: (file: string, firstLine: string) =>
      `${file}: заметка «${firstLine}» изменена и здесь, и на другом устройстве; другая версия сохранена отдельной заметкой`,
  },

  /** The WebDAV server: its files, its mirror and its password. */
  webdav: {
    errorTitle: 'Ошибка WebDAV',
    subfolder:
      'Синхронизируются только файлы корневой папки WebDAV. Файл из вложенной папки не будет синхронизирован; откройте или сохраните его в корневой папке.',
    noAppData: 'Не удалось определить папку данных приложения: файлы сервера негде хранить.',
    /** The title of a tab opened from a path without a file name. */
    untitledFile: 'file.txt',
    mirrorNotSaved: (path: string) => 'Не удалось сохранить файл в локальное зеркало:\n' + path,
    mirrorNotSavedToast: (path: string, error: string) => `Не удалось сохранить файл в локальное зеркало: ${path}: ${error}`,
    passwordNotSaved: (error: string) =>
      `Не удалось сохранить пароль WebDAV в системном хранилище паролей: ${error}. ` +
      'Пароль будет действовать только до закрытия программы.',
    passwordNotMoved: (error: string) =>
      `Не удалось перенести пароль WebDAV из файла рабочей области в системное хранилище паролей: ${error}. ` +
      'Пока он не перенесён, пароль остаётся в файле рабочей области.',
    passwordNotLoaded: (error: string) =>
      `Не удалось получить пароль WebDAV из системного хранилища паролей: ${error}. ` + 'Введите пароль в настройках.',
  },
};
