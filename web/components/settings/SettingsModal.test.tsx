/// <reference types="node" />
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { appStore, sessionManager } from '../../store';
import { initialState } from '../../store/state';
import { storeCore } from '../../store/store';
import { passwordNotSavedText } from '../../store/webdav';
import { hostPerTest, setQuietly, settle } from '../../store/test/util';
import type { HostDouble } from '../../store/test/hostDouble';
import { SettingsModal } from './SettingsModal';

let host: HostDouble;
// The credential store of the double: user name → password.
let keyring: Map<string, string>;

hostPerTest((h) => {
  host = h;
  keyring = new Map();
  h.handle('webdav_password_load', (args) => {
    const stored = keyring.get(args.username as string);
    if (stored === undefined) throw 'No matching entry found in secure storage';
    return stored;
  });
  h.handle('webdav_password_save', (args) => {
    keyring.set(args.username as string, args.password as string);
    return null;
  });
  h.handle('set_always_on_top', () => null);
  h.handle('set_hotkeys', (args) => {
    for (const text of [args.taskShortcut, args.noteShortcut] as string[]) {
      const key = text.split('+').pop()!.trim();
      if (!/^([0-9A-Z]|F([1-9]|1[0-2]))$/.test(key)) throw 'unknown key: ' + key;
    }
    return null;
  });
  h.handle('open_devtools', () => null);
  sessionManager.sessionPath = null;
  setQuietly(storeCore(appStore), initialState());
  storeCore(appStore).markSessionRestored();
});

afterEach(cleanup);

function openDialog(settings: Partial<ReturnType<typeof appStore.getState>['settings']> = {}) {
  act(() => {
    appStore.updateSettings(settings);
    appStore.openSettings();
  });
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const click = (text: string) => fireEvent.click(screen.getByText(text));

function sessionFile(): string {
  return host.readFile('appdata/com.quillbramble.orv/QuillbrambleOrv/session.json');
}

describe('SettingsModal', () => {
  test('shows itself while settingsOpen is set, with every section and control in order', async () => {
    const { container } = render(<SettingsModal />);
    expect(container.innerHTML).toBe('');
    openDialog();
    await screen.findByText('Настройки');
    const titles = [...container.querySelectorAll('.section-title')].map((e) => e.textContent);
    expect(titles).toEqual([
      'Панели',
      'Автообновление',
      'Файлы по умолчанию',
      'Горячие клавиши',
      'WebDAV',
      'Поведение',
      'Внешний вид',
      'Разработка',
    ]);
    const labels = [...container.querySelectorAll('.checkbox-label, .field-label')].map((e) => e.textContent);
    expect(labels).toEqual([
      'Показывать панель задач',
      'Показывать панель заметок',
      'Включить автообновление',
      'Интервал (секунды):',
      'Путь к todo.txt:',
      'Путь к notes.txt:',
      'Вставить задачу:',
      'Вставить заметку:',
      'URL:',
      'Логин:',
      'Пароль:',
      'Разрешить недействительные SSL-сертификаты (самоподписанные)',
      'Хранить удалённые (дней, 0 = никогда не чистить):',
      'Подтверждать удаление',
      'Тема:Авто (как в системе)СветлаяТёмная',
      'Поверх окон',
      'Размер шрифта текста и тегов (px):',
    ]);
    expect(field('Пароль:').type).toBe('password');
    expect(field('Пароль:').placeholder).toBe('(сохраняется в системе)');
    expect(field('Вставить задачу:').readOnly).toBe(true);
    expect(field('Вставить задачу:').placeholder).toBe('Нажмите комбинацию...');
    expect(field('Вставить задачу:').value).toBe('Ctrl+Shift+Alt+C');
    const buttons = [...container.querySelectorAll('.actions button')].map((b) => [b.className, b.textContent]);
    expect(buttons).toEqual([
      ['btn-save', 'Сохранить'],
      ['btn-cancel', 'Отмена'],
    ]);
    act(() => appStore.closeSettings());
    expect(container.innerHTML).toBe('');
  });

  test('edits a working copy: Save writes all of it over changes made meanwhile, Cancel drops it', async () => {
    render(<SettingsModal />);
    openDialog({ todoFilePath: 'a.txt' });
    const user = userEvent.setup();
    await user.clear(await screen.findByLabelText('Путь к todo.txt:'));
    await user.type(field('Путь к todo.txt:'), 'b.txt');
    await user.click(field('Подтверждать удаление'));
    await user.selectOptions(screen.getByLabelText(/Тема:/), 'dark');
    expect(appStore.getState().settings.todoFilePath).toBe('a.txt');

    // A change from elsewhere while the dialog is open does not reach the copy...
    act(() => appStore.updateSettings({ notesFilePath: 'elsewhere.txt', autoRefreshDelay: 99 }));
    expect(field('Путь к notes.txt:').value).toBe('notes.txt');
    click('Отмена');
    expect(appStore.getState().settings).toMatchObject({ todoFilePath: 'a.txt', confirmDelete: true, theme: 'auto' });
    expect(appStore.getState().settingsOpen).toBe(false);

    // ...and the next opening takes a fresh copy, whose Save overwrites every key.
    openDialog();
    expect((await screen.findByLabelText('Путь к todo.txt:') as HTMLInputElement).value).toBe('a.txt');
    await user.type(field('Путь к todo.txt:'), 'x');
    act(() => appStore.updateSettings({ notesFilePath: 'later.txt' }));
    click('Сохранить');
    expect(appStore.getState().settings).toMatchObject({
      todoFilePath: 'a.txtx',
      notesFilePath: 'elsewhere.txt',
      autoRefreshDelay: 99,
    });
    expect(appStore.getState().settingsOpen).toBe(false);
    await settle();
    expect(JSON.parse(sessionFile()).settings.todoFilePath).toBe('a.txtx');
    expect(host.callsOf('set_always_on_top').at(-1)!.args).toEqual({ alwaysOnTop: false });
  });

  test('only a click on the dimmed area itself, or Escape, closes the dialog and drops the copy', async () => {
    const { container } = render(<SettingsModal />);
    openDialog();
    fireEvent.click(await screen.findByText('Поведение'));
    fireEvent.click(container.querySelector('.modal')!);
    expect(appStore.getState().settingsOpen).toBe(true);
    fireEvent.click(container.querySelector('.overlay')!);
    expect(appStore.getState().settingsOpen).toBe(false);

    openDialog();
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Логин:'), 'kto');
    await user.keyboard('{Escape}');
    expect(appStore.getState().settingsOpen).toBe(false);
    expect(appStore.getState().settings.webdavUser).toBe('');
  });

  test('number fields store what is typed, null when cleared, outside their ranges too', async () => {
    render(<SettingsModal />);
    openDialog();
    const user = userEvent.setup();
    const interval = (await screen.findByLabelText('Интервал (секунды):')) as HTMLInputElement;
    expect([interval.min, interval.max]).toEqual(['1', '3600']);
    await user.clear(interval);
    await user.clear(field('Хранить удалённые (дней, 0 = никогда не чистить):'));
    await user.type(field('Хранить удалённые (дней, 0 = никогда не чистить):'), '5000');
    await user.clear(field('Размер шрифта текста и тегов (px):'));
    await user.type(field('Размер шрифта текста и тегов (px):'), '0');
    click('Сохранить');
    expect(appStore.getState().settings).toMatchObject({ autoRefreshDelay: null, trashRetentionDays: 5000, fontSize: 0 });
  });

  test('hot-key fields record a pressed combination; a modifier alone or Escape records nothing', async () => {
    render(<SettingsModal />);
    openDialog();
    const user = userEvent.setup();
    const task = (await screen.findByLabelText('Вставить задачу:')) as HTMLInputElement;
    const note = field('Вставить заметку:');
    await user.click(task);
    await user.keyboard('{Control>}{Shift>}K{/Shift}{/Control}');
    expect(task.value).toBe('Ctrl+Shift+K');
    await user.click(note);
    await user.keyboard('{Control>}');
    expect(note.value).toBe('Ctrl+Shift+Alt+V');
    await user.keyboard('{/Control}{Meta>}{F5}{/Meta}');
    expect(note.value).toBe('Meta+F5');
    await user.keyboard('{Escape}');
    expect(note.value).toBe('Meta+F5');
    expect(document.activeElement).not.toBe(note);
    // Tab leaves the field without moving on to the next control.
    await user.click(task);
    await user.keyboard('{Tab}');
    expect(document.activeElement).toBe(document.body);
    click('Сохранить');
    expect(appStore.getState().settings).toMatchObject({ hotkeyTaskInsert: 'Ctrl+Shift+K', hotkeyNoteInsert: 'Meta+F5' });
    await settle();
    expect(host.callsOf('set_hotkeys').at(-1)!.args).toEqual({ taskShortcut: 'Ctrl+Shift+K', noteShortcut: 'Meta+F5' });
    expect(appStore.getState().toasts).toEqual([]);
  });

  test('a combination the host refuses is saved and its refusal shown as an error toast', async () => {
    render(<SettingsModal />);
    openDialog();
    const user = userEvent.setup();
    await user.click(await screen.findByLabelText('Вставить задачу:'));
    await user.keyboard('{Control>} {/Control}');
    expect(field('Вставить задачу:').value).toBe('Ctrl+Space');
    click('Сохранить');
    await settle();
    expect(appStore.getState().settings.hotkeyTaskInsert).toBe('Ctrl+Space');
    expect(appStore.getState().toasts.map((t) => [t.kind, t.message])).toEqual([
      ['error', 'Горячие клавиши не назначены: unknown key: Space'],
    ]);
  });

  test('loads the stored password into the masked field and saves it to the keyring, never to the workspace file', async () => {
    keyring.set('anna', 'stored-secret');
    render(<SettingsModal />);
    openDialog({ webdavUrl: 'https://dav.test/', webdavUser: 'anna' });
    await settle();
    expect(field('Пароль:').value).toBe('stored-secret');
    const user = userEvent.setup();
    await user.clear(field('Пароль:'));
    await user.type(field('Пароль:'), 'n3w-secret');
    click('Сохранить');
    await settle();
    expect(keyring.get('anna')).toBe('n3w-secret');
    expect(appStore.getState().settings.webdavPass).toBe('n3w-secret');
    const file = sessionFile();
    expect(JSON.parse(file).settings).toMatchObject({ webdavUser: 'anna', webdavPass: '' });
    expect(file).not.toContain('secret');
  });

  test('no stored password leaves the field empty; Save with an empty password stores no password', async () => {
    render(<SettingsModal />);
    openDialog({ webdavUser: 'boris' });
    await settle();
    expect(host.callsOf('webdav_password_load').map((c) => c.args)).toEqual([{ username: 'boris' }]);
    expect(field('Пароль:').value).toBe('');
    click('Сохранить');
    await settle();
    expect(host.callsOf('webdav_password_save')).toEqual([]);
    expect(appStore.getState().settings.webdavUser).toBe('boris');
  });

  test('a password the keyring does not take is kept for this run, and the user is told so', async () => {
    const refusal = "Couldn't access platform secure storage: no answer within 20 s (the keyring is locked or waits for a password)";
    host.handle('webdav_password_save', () => {
      throw refusal;
    });
    render(<SettingsModal />);
    openDialog({ webdavUser: 'anna' });
    await settle();
    await userEvent.setup().type(field('Пароль:'), 'typed');
    click('Сохранить');
    await settle();
    expect(appStore.getState().settings.webdavPass).toBe('typed');
    expect(appStore.getState().toasts.map((t) => [t.message, t.kind])).toEqual([[passwordNotSavedText(refusal), 'error']]);
    expect(JSON.parse(sessionFile()).settings.webdavPass).toBe('');
  });

  test('a password typed before the stored one arrives is kept', async () => {
    keyring.set('anna', 'stored-secret');
    const held = host.hold('webdav_password_load');
    render(<SettingsModal />);
    openDialog({ webdavUser: 'anna' });
    await held.reached;
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Пароль:'), 'typed');
    held.release();
    await settle();
    expect(field('Пароль:').value).toBe('typed');
  });

  test('a URL that carries a user name or password is refused on Save with a message', async () => {
    render(<SettingsModal />);
    openDialog();
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('URL:'), 'https://anna:secret@dav.test/');
    click('Сохранить');
    expect(screen.getByRole('alert').textContent).toContain('«Логин» и «Пароль»');
    expect(appStore.getState().settingsOpen).toBe(true);
    expect(appStore.getState().settings.webdavUrl).toBe('');
    await settle();
    expect(sessionFile()).not.toContain('secret');

    await user.clear(field('URL:'));
    expect(screen.queryByRole('alert')).toBeNull();
    await user.type(field('URL:'), 'https://dav.test/');
    click('Сохранить');
    expect(appStore.getState().settings.webdavUrl).toBe('https://dav.test/');
  });

  test('the developer tools button opens them and the dialog stays; host rejections are logged', async () => {
    const errors = vi.mocked(console.error);
    host.handle('open_devtools', () => {
      throw 'no inspector';
    });
    host.handle('set_always_on_top', () => {
      throw 'no window';
    });
    render(<SettingsModal />);
    openDialog();
    click((await screen.findByText('Открыть инструменты разработчика (DevTools)')).textContent!);
    await settle();
    expect(host.callsOf('open_devtools')).toHaveLength(1);
    expect(appStore.getState().settingsOpen).toBe(true);
    await userEvent.setup().click(field('Поверх окон'));
    click('Сохранить');
    await settle();
    expect(host.callsOf('set_always_on_top').at(-1)!.args).toEqual({ alwaysOnTop: true });
    expect(errors.mock.calls).toEqual(
      expect.arrayContaining([
        ['open_devtools error:', 'no inspector'],
        ['set_always_on_top error:', 'no window'],
      ]),
    );
  });
});
