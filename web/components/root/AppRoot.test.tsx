// The root on a fresh store and host double per test: start-up, hot-key
// inserts, the side bar's switches, toasts, sort mode and the close dialog.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { HostDouble } from '../../store/test/hostDouble';

type Modules = {
  appStore: typeof import('../../store').appStore;
  host: HostDouble;
};

let m: Modules;

beforeEach(async () => {
  vi.resetModules();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { HostDouble } = await import('../../store/test/hostDouble');
  const { setHost } = await import('../../store/host');
  const host = new HostDouble();
  for (const name of ['set_always_on_top', 'set_hotkeys', 'force_close']) host.handle(name, () => null);
  setHost(host);
  const { appStore } = await import('../../store');
  const { AppRoot } = await import('./AppRoot');
  m = { appStore, host };
  render(<AppRoot />);
});

afterEach(async () => {
  cleanup();
  const { setHost } = await import('../../store/host');
  setHost(null);
  m.host.dispose();
  vi.restoreAllMocks();
});

const restored = () => waitFor(() => expect(m.appStore.isSessionRestored()).toBe(true), { timeout: 3000 });
const settingsButton = () => screen.getByTitle('Настройки') as HTMLButtonElement;
const leftTitles = () => m.appStore.getState().leftTabs.map((t) => t.title);
const taskTexts = () => Object.values(m.appStore.getState().tasks).flat().map((t) => t.description);

test('start-up sends the default flag and hot keys, restores, and enables settings once the restore has ended', async () => {
  await waitFor(() => expect(m.host.callsOf('set_hotkeys')).toHaveLength(1));
  expect(m.host.calls.filter((c) => c.name.startsWith('set_')).map((c) => [c.name, c.args])).toEqual([
    ['set_always_on_top', { alwaysOnTop: false }],
    ['set_hotkeys', { taskShortcut: 'Ctrl+Shift+Alt+C', noteShortcut: 'Ctrl+Shift+Alt+V' }],
  ]);
  expect(settingsButton().disabled).toBe(true);
  fireEvent.click(settingsButton());
  expect(m.appStore.getState().settingsOpen).toBe(false);
  await restored();
  await waitFor(() => expect(settingsButton().disabled).toBe(false));
  fireEvent.click(settingsButton());
  expect(m.appStore.getState().settingsOpen).toBe(true);
});

test('hot-key text goes into a new tab 300 ms after it is made, or at once into the active tab; blank text is ignored', async () => {
  await restored();
  act(() => m.host.emit('hotkey-task-insert', '   '));
  await new Promise((r) => setTimeout(r, 400));
  expect(leftTitles()).toEqual([]);

  act(() => m.host.emit('hotkey-task-insert', ' купить хлеб '));
  await waitFor(() => expect(leftTitles()).toEqual(['Новый todo.txt 1']));
  expect(taskTexts()).toEqual([]);
  await waitFor(() => expect(taskTexts()).toEqual(['купить хлеб']), { timeout: 1000 });

  act(() => m.host.emit('hotkey-task-insert', 'молоко'));
  await waitFor(() => expect(taskTexts().sort()).toEqual(['купить хлеб', 'молоко']));
  expect(leftTitles()).toEqual(['Новый todo.txt 1']);

  act(() => m.host.emit('hotkey-note-insert', 'заметка'));
  await waitFor(() => expect(Object.values(m.appStore.getState().notes).flat().map((n) => n.content)).toEqual(['заметка']), { timeout: 1000 });
});

test('the side bar switches the panels; with none the no-panel text shows', async () => {
  const container = document.body;
  expect(container.querySelectorAll('.splitter-container .panel-content')).toHaveLength(2);
  fireEvent.click(screen.getByTitle('Задачи'));
  await waitFor(() => expect(container.querySelector('.splitter-container')).toBeNull());
  expect(screen.getByTitle('Задачи').classList.contains('active')).toBe(false);
  expect(container.querySelector('.panel-body')!.textContent).toBe('Выберите или создайте вкладку для работы с заметками');
  fireEvent.click(screen.getByTitle('Заметки'));
  await waitFor(() => expect(screen.getByText('Все панели скрыты')).toBeTruthy());
  expect(screen.getByText('Используйте боковую панель, чтобы включить панель задач или заметок')).toBeTruthy();
});

test('toasts show their text as text, line ends kept, and close by their button', async () => {
  act(() => m.appStore.showToast('<img src=x onerror=alert(1)>\nвторая строка', 'error'));
  const toast = await screen.findByRole('status');
  expect(toast.className).toBe('toast toast-error');
  expect(toast.querySelector('.toast-message')!.textContent).toBe('<img src=x onerror=alert(1)>\nвторая строка');
  expect(toast.querySelector('img')).toBeNull();
  fireEvent.click(screen.getByTitle('Закрыть'));
  await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
});

test('sort mode marks the root and shows the exit button, which ends it', async () => {
  act(() => m.appStore.setSortMode('tasks'));
  const root = document.querySelector('.app-root')!;
  await waitFor(() => expect(root.classList.contains('sort-mode')).toBe(true));
  fireEvent.click(screen.getByTitle('Выйти из сортировки'));
  await waitFor(() => expect(root.classList.contains('sort-mode')).toBe(false));
  expect(m.appStore.getState().sortMode).toBeNull();
});

test('the close dialog: its texts, Escape keeps the window, and while "Да" runs every button is disabled and the overlay and Escape do nothing', async () => {
  await restored();
  act(() => m.appStore.updateSettings({ webdavUrl: 'http://127.0.0.1:9/dav' }));
  await act(() => m.appStore.addLeftTab());
  act(() => m.appStore.createHotkeyTask('несохранённое'));
  const held = m.host.hold('sync_all');
  m.host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
  act(() => m.host.emit('close-requested-check', null));
  await screen.findByText('Синхронизировать файлы?');
  expect(document.querySelector('.close-dialog')!.textContent).toBe(
    'Синхронизировать файлы?Внесены изменения, которые еще не отправлены на сервер. Синхронизировать перед закрытием?ДаНетОтмена',
  );
  expect(document.activeElement).toBe(document.querySelector('.close-dialog'));
  fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(document.querySelector('.close-dialog')).toBeNull();
  expect(m.host.callsOf('force_close')).toEqual([]);
  act(() => m.host.emit('close-requested-check', null));
  await screen.findByText('Синхронизировать файлы?');
  fireEvent.click(screen.getByText('Да'));
  await held.reached;
  const buttons = [...document.querySelectorAll<HTMLButtonElement>('.close-dialog button')];
  expect(buttons.map((b) => [b.textContent, b.disabled])).toEqual([
    ['Синхронизация…', true],
    ['Нет', true],
    ['Отмена', true],
  ]);
  fireEvent.click(document.querySelector('.close-overlay')!);
  fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(document.querySelector('.close-dialog')).not.toBeNull();
  held.release();
  await waitFor(() => expect(document.querySelector('.close-dialog')).toBeNull(), { timeout: 3000 });
});
