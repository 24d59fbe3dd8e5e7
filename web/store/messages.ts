// The texts the page shows the user, grouped by area: labels, titles, tool
// tips, placeholders, toasts, message boxes, sync report entries and the
// error texts the page builds. A text that takes values is a function.
// Error texts of host commands are shown as they arrive and are not here.

export const messages = {
  /** Words many controls share. */
  common: {
    save: 'Сохранить',
    cancel: 'Отмена',
    close: 'Закрыть',
    delete: 'Удалить',
    yes: 'Да',
    no: 'Нет',
    /** Enters the sort mode of a panel. */
    sortMode: 'Сортировка…',
    projects: 'Проекты (+)',
    contexts: 'Контексты (@)',
  },

  /** Titles of the host's message and yes/no boxes. */
  dialogs: {
    errorTitle: 'Ошибка',
    confirmTitle: 'Подтверждение',
    savedTitle: 'Сохранено',
    saveChanges: (title: string) => `Сохранить изменения в "${title}"?`,
    confirmDeleteTitle: 'Подтверждение удаления',
  },

  /** The application frame: side bar, mobile bar, empty panels, sort mode, render failure. */
  frame: {
    tasks: 'Задачи',
    notes: 'Заметки',
    settings: 'Настройки',
    mobileSync: 'Синхр.',
    mobileSettings: 'Настр.',
    noPanelsTitle: 'Все панели скрыты',
    noPanelsHint: 'Используйте боковую панель, чтобы включить панель задач или заметок',
    noTaskTab: 'Выберите или создайте вкладку для работы с задачами',
    noTaskTabMobile: 'Нажмите + чтобы создать вкладку задач',
    noNotesTab: 'Выберите или создайте вкладку для работы с заметками',
    noNotesTabMobile: 'Нажмите + чтобы создать вкладку заметок',
    exitSortMode: 'Выйти из сортировки',
    renderFailedTitle: 'Не удалось показать окно программы',
    renderFailedText: 'Задачи и заметки не затронуты. Перезагрузите страницу, чтобы продолжить.',
    reload: 'Перезагрузить',
    windowCloseText: 'Внесены изменения, которые еще не отправлены на сервер. Синхронизировать перед закрытием?',
  },

  /** The task panel: tool bar, add form, rows, editor, menu. */
  tasks: {
    statusAll: 'Все',
    statusActive: 'Активные',
    statusCompleted: 'Завершённые',
    sortByFile: 'По файлу',
    sortByAlphabet: 'По алфавиту',
    sortByDate: 'По дате',
    sortByPriority: 'По приоритету',
    tagFilter: 'Фильтр по тегам',
    noTags: 'Нет доступных тегов',
    calendar: 'Календарь',
    counter: (shown: number, total: number) => `${shown} из ${total}`,
    descriptionPlaceholder: 'Описание задачи...',
    add: 'Добавить задачу',
    hideOptions: 'Скрыть параметры',
    moreOptions: 'Ещё параметры',
    priority: 'Приоритет',
    start: 'Начало (t)',
    due: 'Срок (due)',
    recurrence: 'Повтор (rec)',
    noPriority: 'Без',
    noRecurrence: 'Нет',
    every1d: '1 день',
    every2d: '2 дня',
    every3d: '3 дня',
    every1w: '1 неделя',
    every2w: '2 недели',
    every1m: '1 месяц',
    every3m: '3 месяца',
    every1y: '1 год',
    thresholdChip: (date: string) => `Начало: ${date}`,
    dueChip: (date: string) => `Срок: ${date}`,
    toNotes: 'Перенести в активные заметки',
    taskTabsHeading: 'Вкладки задач:',
    notesTabsHeading: 'Вкладки заметок:',
    confirmDelete: 'Вы уверены, что хотите удалить эту задачу?',
    emptyList: 'Нет задач. Добавьте первую задачу выше.',
    emptyDate: 'Нет дел на эту дату.',
    emptyFiltered: 'Нет задач по выбранным фильтрам.',
    dateTitle: (date: string) => `Дела на ${date}`,
    clearDate: 'Сбросить дату',
    /** What a dragged task or note shows under the pointer. */
    dragTask: 'Задача',
    dragNote: 'Заметка',
  },

  /** The tag editor of the forms. */
  tags: {
    placeholder: 'Добавить тег...',
    projectPlaceholder: '+проект',
    contextPlaceholder: '@контекст',
  },

  /** The notes panel. */
  notes: {
    toTasks: 'Перенести в задачи',
    edit: 'Редактировать',
    empty: 'Нет заметок',
    searchPlaceholder: 'Поиск заметок...',
    add: '+ Новая заметка',
    textPlaceholder: 'Текст заметки...',
    confirmDelete: 'Вы уверены, что хотите удалить эту заметку?',
    toActiveTasks: 'Перенести в активные задачи',
  },

  /** The calendar over the task list. */
  calendar: {
    weekdays: ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс'],
    back: 'Назад',
    forward: 'Вперёд',
    today: 'Сегодня',
    month: 'Месяц',
    week: 'Неделя',
    hide: 'Скрыть календарь',
    handle: 'Тяните вверх/вниз: неделя / месяц',
  },

  /** Reading and writing the open files. */
  files: {
    /** Stand-ins for a read or write failure that came without a text. */
    readFailed: 'read failed',
    writeFailed: 'write failed',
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
    newTab: 'Новая вкладка',
    openFile: 'Открыть файл',
    renamePrompt: 'Новое название:',
    saveAs: 'Сохранить как...',
    rename: 'Переименовать',
    saveToWebdav: 'Сохранить в WebDAV...',
    openFromWebdav: 'Открыть из WebDAV...',
    reveal: 'Открыть в проводнике',
    moveLeft: '← Переместить влево',
    moveRight: 'Переместить вправо →',
    unsavedQuestion: (title: string) =>
      `Вкладка «${title}» содержит несохранённые изменения. Синхронизировать перед закрытием?`,
    closeTitle: 'Закрыть вкладку?',
    closeQuestion: (title: string) => `Точно закрыть вкладку «${title}»?`,
  },

  /** File synchronisation: the report toast, its boxes and its entries. */
  sync: {
    done: 'Синхронизация завершена',
    pushed: 'Загружено: ',
    pulled: 'Скачано: ',
    conflicts: 'Конфликты: ',
    errors: 'Ошибки: ',
    boxTitle: 'Синхронизация',
    run: 'Синхронизировать',
    running: 'Синхронизация…',
    question: 'Синхронизировать файлы?',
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
    openTitle: 'Открыть из WebDAV',
    saveTitle: 'Сохранить в WebDAV',
    savedTo: (path: string) => 'Файл сохранён в WebDAV: ' + path,
    tabNotSaved: (path: string) => `Не удалось сохранить вкладку в локальную копию WebDAV для ${path}. Вкладка не изменена.`,
    noUrl: 'Адрес сервера WebDAV не задан в настройках.',
    loading: 'Загрузка...',
    noFiles: 'Нет файлов .txt',
    up: 'Наверх',
    newFolder: 'Папка',
    newFolderPrompt: 'Название новой папки:',
    fileNameLabel: 'Имя файла:',
    fileNamePlaceholder: 'файл',
    saveHere: 'Сохранить здесь',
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

  /** The settings dialog. */
  settings: {
    title: 'Настройки',
    hotkeysNotSet: (error: string) => `Горячие клавиши не назначены: ${error}`,
    hotkeyPlaceholder: 'Нажмите комбинацию...',
    panels: 'Панели',
    showTodoPanel: 'Показывать панель задач',
    showNotesPanel: 'Показывать панель заметок',
    autoRefresh: 'Автообновление',
    autoRefreshEnabled: 'Включить автообновление',
    autoRefreshDelay: 'Интервал (секунды):',
    defaultFiles: 'Файлы по умолчанию',
    todoFilePath: 'Путь к todo.txt:',
    notesFilePath: 'Путь к notes.txt:',
    hotkeys: 'Горячие клавиши',
    hotkeyTaskInsert: 'Вставить задачу:',
    hotkeyNoteInsert: 'Вставить заметку:',
    webdav: 'WebDAV',
    webdavUrl: 'URL:',
    webdavUrlPlaceholder: 'https://dav.example.com/remote.php/webdav/',
    webdavUser: 'Логин:',
    webdavPass: 'Пароль:',
    webdavPassPlaceholder: '(сохраняется в системе)',
    webdavAllowInvalidCerts: 'Разрешить недействительные SSL-сертификаты (самоподписанные)',
    trashRetentionDays: 'Хранить удалённые (дней, 0 = никогда не чистить):',
    webdavUserInfo:
      'Адрес WebDAV не должен содержать логин и пароль: уберите их из URL и укажите в полях «Логин» и «Пароль».',
    behaviour: 'Поведение',
    confirmDelete: 'Подтверждать удаление',
    appearance: 'Внешний вид',
    theme: 'Тема:',
    themeAuto: 'Авто (как в системе)',
    themeLight: 'Светлая',
    themeDark: 'Тёмная',
    alwaysOnTop: 'Поверх окон',
    alwaysOnTopHint: 'Окно всегда поверх других окон (удобно для мини-режима сбоку экрана).',
    fontSize: 'Размер шрифта текста и тегов (px):',
    fontSizeHint: 'Применяется к спискам задач и заметок (теги и даты — чуть меньше).',
    development: 'Разработка',
    devtools: 'Открыть инструменты разработчика (DevTools)',
    devtoolsHint: 'Просмотр HTML-кода, консоли и сетевых запросов приложения.',
  },
};
