// A render failure inside the root: the message and the reload take the
// window's place, the store, the files and the workspace stay as they were,
// and the window can still be closed.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { HostDouble } from '../../store/test/hostDouble';

let host: HostDouble;
let appStore: typeof import('../../store').appStore;

beforeEach(async () => {
  vi.resetModules();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  // The task panel fails to render as soon as a task tab is shown.
  vi.doMock('../tasks/TodoPanel', () => ({
    TodoPanel: () => {
      throw new Error('broken row');
    },
  }));
  const { HostDouble } = await import('../../store/test/hostDouble');
  const { setHost } = await import('../../store/host');
  host = new HostDouble();
  for (const name of ['set_always_on_top', 'set_hotkeys', 'force_close']) host.handle(name, () => null);
  setHost(host);
  ({ appStore } = await import('../../store'));
  const { AppRoot } = await import('./AppRoot');
  render(<AppRoot />);
  await waitFor(() => expect(appStore.isSessionRestored()).toBe(true), { timeout: 3000 });
});

afterEach(async () => {
  cleanup();
  vi.doUnmock('../tasks/TodoPanel');
  const { setHost } = await import('../../store/host');
  setHost(null);
  host.dispose();
  vi.restoreAllMocks();
});

test('a render failure shows the message; the store, the files and the workspace are untouched; reload writes the workspace first', async () => {
  const file = host.writeFile('todo.txt', '(A) keep me\n');
  // Let the restore's own workspace write go by.
  await new Promise((r) => setTimeout(r, 1200));
  const writesBefore = host.callsOf('write_file').length;
  await act(() => appStore.addLeftTab(file));
  await screen.findByRole('alert');
  expect(screen.getByRole('alert').textContent).toBe(
    'Не удалось показать окно программыЗадачи и заметки не затронуты. Перезагрузите страницу, чтобы продолжить.Перезагрузить',
  );
  expect(document.querySelector('.main-layout')).toBeNull();
  expect(appStore.getState().leftTabs.map((t) => t.path)).toEqual([file]);
  expect(appStore.getState().tasks[file].map((t) => t.description)).toEqual(['keep me']);
  expect(host.readFile('todo.txt')).toBe('(A) keep me\n');
  const writes = () => host.callsOf('write_file').slice(writesBefore);
  // Only the workspace write the tab itself scheduled, none of the boundary's.
  await new Promise((r) => setTimeout(r, 1200));
  expect(writes().every((c) => String(c.args.filePath).endsWith('session.json'))).toBe(true);
  const scheduled = writes().length;

  const reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {});
  fireEvent.click(screen.getByText('Перезагрузить'));
  await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  expect(writes().slice(scheduled).map((c) => String(c.args.filePath).endsWith('session.json'))).toEqual([true]);
  expect(host.readFile('todo.txt')).toBe('(A) keep me\n');
});

test('after a render failure the close dialog still shows and closes the window', async () => {
  act(() => appStore.updateSettings({ webdavUrl: 'http://127.0.0.1:9/dav' }));
  await act(() => appStore.addLeftTab());
  act(() => appStore.createHotkeyTask('несохранённое'));
  await screen.findByRole('alert');
  act(() => host.emit('close-requested-check', null));
  await screen.findByText('Синхронизировать файлы?');
  fireEvent.click(screen.getByText('Нет'));
  await waitFor(() => expect(host.callsOf('force_close')).toHaveLength(1));
});
