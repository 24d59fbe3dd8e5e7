import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { appStore, type AppState, type PanelTab, type Task } from '../../store';
import { initialState } from '../../store/state';
import { storeCore } from '../../store/store';
import { hostPerTest, setQuietly } from '../../store/test/util';
import { parseTaskLine, serializeTask, utcToday } from '../../model';
import { dateText } from '../calendar/cells';
import { taskInputs } from './holder';
import { TodoPanel } from './TodoPanel';

hostPerTest(() => {});

const tab = (id: string, path: string | null, title = id, isModified = false): PanelTab => ({
  id,
  path,
  title,
  isModified,
  scrollPosition: 0,
  type: 'todo',
});
const T1 = tab('t1', '/w/one.txt', 'one.txt');
const T2 = tab('t2', '/w/two.txt', 'two.txt');
const read = (lines: string[], key: string): Task[] => lines.map((l, i) => ({ ...parseTaskLine(l, `${key}-${i}`), fileOrder: i }));

function seed(patch: Partial<AppState> = {}) {
  taskInputs.reset();
  setQuietly(storeCore(appStore), { ...initialState(), leftTabs: [T1], activeLeftTab: 't1', ...patch });
}
const state = () => appStore.getState();
const listOf = (key = '/w/one.txt') => state().tasks[key] ?? [];
const descriptions = () => Array.from(document.querySelectorAll('.task-list .task-row .task-description')).map((e) => e.textContent);
const counter = () => document.querySelector('.task-counter')!.textContent;
const addArea = () => screen.getByPlaceholderText('Описание задачи...') as HTMLTextAreaElement;

describe('TodoPanel list', () => {
  it('shows the live tasks with the counter, filters by status and tag chips', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a +work', 'x 2024-05-01 b', 'c @home', 'gone del:1'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    expect(descriptions()).toEqual(['a', 'c']);
    expect(counter()).toBe('2 из 3');
    await user.click(screen.getByTitle('Все'));
    expect(state().statusFilter).toBe('all');
    expect(descriptions()).toEqual(['a', 'b', 'c']);
    await user.click(screen.getByTitle('Завершённые'));
    expect(descriptions()).toEqual(['b']);
    await user.click(screen.getByTitle('Все'));
    await user.click(screen.getByText('+work'));
    expect(state().filters).toEqual(['+work']);
    expect(descriptions()).toEqual(['a']);
    // The active filter row shows the chip with its remove button.
    const chip = document.querySelector('.active-filters .filter-chip')!;
    expect(chip.textContent).toBe('+work×');
    await user.click(within(chip as HTMLElement).getByRole('button'));
    expect(state().filters).toEqual([]);
    expect(document.querySelector('.active-filters')).toBeNull();
  });

  it.each<[string, Partial<AppState>, string, string]>([
    ['a tab of tombstones only', { tasks: { '/w/one.txt': read(['a del:1'], '/w/one.txt') } }, 'Нет задач. Добавьте первую задачу выше.', '0 из 0'],
    ['filters that match nothing', { tasks: { '/w/one.txt': read(['a'], '/w/one.txt') }, filters: ['+none'] }, 'Нет задач по выбранным фильтрам.', '0 из 1'],
    [
      'a date left selected while the calendar is closed',
      { tasks: { '/w/one.txt': read(['a due:2030-01-02'], '/w/one.txt') }, calendar: { open: false, selectedDate: '2030-01-01', view: 'month' } },
      'Нет дел на эту дату.',
      '0 из 1',
    ],
  ])('empty list: %s', (_n, patch, line, count) => {
    seed(patch);
    render(<TodoPanel tab={T1} />);
    expect(document.querySelector('.task-empty')!.textContent).toBe(line);
    expect(counter()).toBe(count);
    expect(document.querySelector('.calendar-date-title')).toBeNull();
  });

  it('rows carry the drag attributes, chips and date styles', () => {
    seed({ tasks: { '/w/one.txt': read(['x 2024-05-02 (A) 2024-05-01 done due:2000-01-01 size:XL rec:1w t:2000-01-01 +p @c'], '/w/one.txt') }, statusFilter: 'all' });
    render(<TodoPanel tab={T1} />);
    expect(document.querySelector('.todo-panel-root')!.getAttribute('data-drop-panel')).toBe('tasks');
    const row = document.querySelector('.task-row')!;
    expect(row.className).toBe('task-row completed');
    const attrs = ['data-drag-type', 'data-drag-panel', 'data-drag-id', 'data-drag-row', 'data-drag-tab-id'].map((a) => row.getAttribute(a));
    expect(attrs).toEqual(['task', 'tasks', '/w/one.txt-0', '/w/one.txt-0', 't1']);
    expect(within(row as HTMLElement).getByRole('checkbox').getAttribute('aria-checked')).toBe('true');
    const texts = Array.from(row.querySelectorAll('.task-display > *')).map((e) => e.textContent);
    expect(texts).toEqual(['A', 'done', '+p', '@c', 'size:XL', 'Начало: 2000-01-01', 'Срок: 2000-01-01', 'rec:1w', '2024-05-01', '2024-05-02']);
    expect(row.querySelector('.tag-due')!.className).toContain('overdue');
  });

  it('lays sample rows out hidden while idle, and again for a new font size, leaving only the list behind', () => {
    seed({ tasks: { '/w/one.txt': read(['a +p'], '/w/one.txt') } });
    vi.useFakeTimers();
    render(<TodoPanel tab={T1} />);
    const panel = document.querySelector('.todo-panel-root')!;
    const seen = new MutationObserver(() => {});
    seen.observe(panel, { childList: true, subtree: true });
    const before = panel.innerHTML;
    act(() => void vi.advanceTimersByTime(300));
    act(() => appStore.updateSettings({ fontSize: 16 }));
    act(() => void vi.advanceTimersByTime(300));
    const samples = seen
      .takeRecords()
      .flatMap((r) => Array.from(r.addedNodes))
      .flatMap((n) => (n instanceof Element ? Array.from(n.querySelectorAll('.task-description'), (e) => e.textContent!.slice(0, 2)) : []));
    seen.disconnect();
    expect(samples).toEqual(['Aa', 'Aa', 'Aa', 'Aa']);
    expect(panel.innerHTML.replace(/--task-[a-z]+: \d+px;? ?/g, '')).toBe(before.replace(/--task-[a-z]+: \d+px;? ?/g, ''));
    expect(descriptions()).toEqual(['a']);
  });

  it('the sort menu chooses a field and a second choice turns the direction', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a due:2024-05-02', 'b', 'c due:2024-05-03'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    const sortButton = () => screen.getByText(/▲|▼/);
    expect(sortButton().textContent).toBe('По файлу ▲');
    await user.click(sortButton());
    await user.click(screen.getByText('По дате'));
    expect(document.querySelector('.sort-menu')).toBeNull();
    expect(descriptions()).toEqual(['a', 'c', 'b']);
    await user.click(sortButton());
    await user.click(screen.getByText('По дате'));
    expect(state().sortConfig).toEqual({ field: 'date', direction: 'desc' });
    expect(sortButton().textContent).toBe('По дате ▼');
    expect(descriptions()).toEqual(['c', 'a', 'b']);
  });

  it('the tag filter menu lists names not yet filtered, across all lists, and closes on an outside click', async () => {
    const user = userEvent.setup();
    seed({
      tasks: { '/w/one.txt': read(['a +b +a @x', 'old +dead del:1'], '/w/one.txt'), '/w/two.txt': read(['z +c'], '/w/two.txt') },
      filters: ['+a'],
    });
    render(<TodoPanel tab={T1} />);
    await user.click(screen.getByTitle('Фильтр по тегам'));
    const menu = document.querySelector('.filter-menu')!;
    expect(Array.from(menu.children).map((e) => e.textContent)).toEqual(['Проекты (+)', '+b', '+c', 'Контексты (@)', '@x']);
    fireEvent.keyDown(within(menu as HTMLElement).getByText('@x'), { key: 'Enter' });
    expect(state().filters).toEqual(['+a', '@x']);
    expect(document.querySelector('.filter-menu')).toBeNull();
    await user.click(screen.getByTitle('Фильтр по тегам'));
    await user.click(document.querySelector('.task-counter')!);
    expect(document.querySelector('.filter-menu')).toBeNull();
    appStore.setFilters(['+a', '+b', '+c', '@x']);
    await user.click(screen.getByTitle('Фильтр по тегам'));
    expect(document.querySelector('.filter-menu')!.textContent).toBe('Нет доступных тегов');
  });
});

describe('TodoPanel row actions', () => {
  // The list handles the rows' clicks, keys and menus: each reaches its own row.
  it('reach the row they come from', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a +pa @ca', 'b +pb @cb', 'c'], '/w/one.txt') }, statusFilter: 'all' });
    render(<TodoPanel tab={T1} />);
    const row = (text: string) => screen.getByText(text).closest('.task-row') as HTMLElement;
    const done = () => listOf().filter((t) => t.completed).map((t) => t.description);

    await user.click(row('b').querySelector('.task-checkbox')!);
    expect(done()).toEqual(['b']);
    fireEvent.keyDown(row('c').querySelector('.task-checkbox')!, { key: ' ' });
    fireEvent.keyDown(row('a').querySelector('.task-checkbox')!, { key: 'x' });
    expect(done()).toEqual(['b', 'c']);
    fireEvent.keyDown(row('c').querySelector('.task-checkbox')!, { key: 'Enter' });
    expect(done()).toEqual(['b']);

    await user.click(screen.getByText('@cb'));
    expect(state().filters).toEqual(['@cb']);
    act(() => appStore.setFilters([]));
    fireEvent.keyDown(screen.getByText('+pa'), { key: 'Enter' });
    expect(state().filters).toEqual(['+pa']);
    act(() => appStore.setFilters([]));

    await user.dblClick(within(row('b')).getByText('b'));
    expect(taskInputs.get().edit?.id).toBe(listOf()[1].id);
    // Clicks and keys inside the editor are the editor's own.
    await user.click(document.querySelector('.task-edit-textarea')!);
    expect(done()).toEqual(['b']);
    await user.keyboard('{Escape}');
    expect(taskInputs.get().edit).toBeNull();

    fireEvent.contextMenu(within(row('c')).getByText('c'), { clientX: 30, clientY: 40 });
    expect(document.querySelector('.task-context-menu')).not.toBeNull();
    await user.keyboard('{Escape}');

    await user.click(row('a').querySelector('.task-delete-btn svg') ?? row('a').querySelector('.task-delete-btn')!);
    expect(screen.getByText('Вы уверены, что хотите удалить эту задачу?')).not.toBeNull();
  });

  it('reach the clicked one of two rows with one id', async () => {
    const [a, b] = read(['x 2024-01-02 2024-01-01 first', 'second'], '/w/one.txt');
    seed({ tasks: { '/w/one.txt': [a, { ...b, id: a.id }] }, statusFilter: 'all' });
    render(<TodoPanel tab={T1} />);
    await userEvent.setup().click(screen.getByText('second').closest('.task-row')!.querySelector('.task-checkbox')!);
    // The clicked row was open: it is completed (with every record of its id).
    expect(listOf().map((t) => t.completed)).toEqual([true, true]);
  });
});

describe('TodoPanel row menu', () => {
  const open = (text: string) => fireEvent.contextMenu(screen.getByText(text), { clientX: 30, clientY: 40 });
  const entries = () => Array.from(document.querySelectorAll('.task-context-menu > *')).map((e) => e.textContent || '—');

  it('has two entries with one task tab and no notes tab', () => {
    seed({ tasks: { '/w/one.txt': read(['a'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    open('a');
    expect(entries()).toEqual(['Перенести в активные заметки', '—', 'Сортировка…']);
    const menu = document.querySelector('.task-context-menu') as HTMLElement;
    expect([menu.style.left, menu.style.top]).toEqual(['30px', '40px']);
    fireEvent.click(document.querySelector('.menu-separator')!);
    expect(document.querySelector('.task-context-menu')).toBeNull();
  });

  it('lists the tabs of both sides and runs the chosen move', () => {
    const notes = { ...tab('n1', '/w/notes.txt', 'notes.txt', true), type: 'notes' as const };
    seed({ leftTabs: [T1, { ...T2, isModified: true }], rightTabs: [notes], tasks: { '/w/one.txt': read(['a', 'b'], '/w/one.txt'), '/w/two.txt': [] } });
    const move = vi.spyOn(appStore, 'moveTaskToTab');
    const toNote = vi.spyOn(appStore, 'taskToNote');
    render(<TodoPanel tab={T1} />);
    open('a');
    expect(entries()).toEqual(['Перенести в активные заметки', '—', 'Сортировка…', '—', 'Вкладки задач:', 'one.txt', '* two.txt', '—', 'Вкладки заметок:', '* notes.txt']);
    // A right click on another row moves the menu there.
    open('b');
    fireEvent.click(screen.getByText('* two.txt'));
    expect(document.querySelector('.task-context-menu')).toBeNull();
    expect(move).toHaveBeenCalledWith('/w/one.txt-1', 't2');
    open('a');
    fireEvent.click(screen.getByText('* notes.txt'));
    expect(toNote).toHaveBeenCalledWith('/w/one.txt-0', 'n1');
    open('a');
    fireEvent.click(screen.getByText('Сортировка…'));
    expect(state().sortMode).toEqual({ panel: 'tasks' });
  });

  it('a long press opens it after 500 ms, not in sort mode, and a move cancels it', () => {
    seed({ tasks: { '/w/one.txt': read(['a'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    vi.useFakeTimers();
    const row = document.querySelector('.task-row')!;
    const touch = { touches: [{ clientX: 5, clientY: 6 }] };
    fireEvent.touchStart(row, touch);
    act(() => void vi.advanceTimersByTime(490));
    expect(document.querySelector('.task-context-menu')).toBeNull();
    act(() => void vi.advanceTimersByTime(20));
    expect(document.querySelector('.task-context-menu')).not.toBeNull();
    fireEvent.click(document.body);
    fireEvent.touchStart(row, touch);
    fireEvent.touchMove(row, touch);
    act(() => void vi.advanceTimersByTime(600));
    expect(document.querySelector('.task-context-menu')).toBeNull();
    act(() => appStore.setSortMode('tasks'));
    fireEvent.touchStart(row, touch);
    act(() => void vi.advanceTimersByTime(600));
    expect(document.querySelector('.task-context-menu')).toBeNull();
    // A right click still opens it in sort mode.
    fireEvent.contextMenu(row);
    expect(document.querySelector('.task-context-menu')).not.toBeNull();
  });
});

describe('TodoPanel forms', () => {
  it('Enter adds the task first in the list and resets; blank, composing and Shift+Enter do not', async () => {
    const user = userEvent.setup();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    seed({ tasks: { '/w/one.txt': read(['old'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    await user.click(screen.getByTitle('Ещё параметры'));
    await user.type(addArea(), '   {Enter}');
    expect(listOf()).toHaveLength(1);
    expect(screen.getByTitle('Скрыть параметры')).toBeTruthy();
    await user.clear(addArea());
    await user.type(addArea(), 'call{Shift>}{Enter}{/Shift}mom');
    expect(addArea().value).toBe('call\nmom');
    fireEvent.keyDown(addArea(), { key: 'Enter', isComposing: true });
    expect(listOf()).toHaveLength(1);
    await user.type(screen.getByPlaceholderText('+проект'), 'home{Enter}');
    await user.selectOptions(screen.getByDisplayValue('Без'), 'A');
    await user.selectOptions(screen.getByDisplayValue('Нет'), '1w');
    await user.type(addArea(), '{Enter}');
    const added = listOf()[0];
    expect(added).toMatchObject({ description: 'call mom', priority: 'A', projects: ['home'], rec: '1w', creationDate: utcToday() });
    expect(added.raw).toMatch(new RegExp(`^\\(A\\) ${utcToday()} call\\nmom \\+home rec:1w mod:\\S+$`));
    expect(descriptions()).toEqual(['call mom', 'old']);
    expect(addArea().value).toBe('');
    expect(screen.getByTitle('Ещё параметры')).toBeTruthy();
  });

  it('a due date picked in the options replaces the typed one, which leaves the description', async () => {
    const user = userEvent.setup();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    seed({ tasks: { '/w/one.txt': [] } });
    render(<TodoPanel tab={T1} />);
    await user.type(addArea(), 'план +workshop due:2099-01-01 цвет:синий size:XL');
    await user.click(screen.getByTitle('Ещё параметры'));
    fireEvent.input(screen.getByLabelText('Срок (due)'), { target: { value: '2099-02-02' } });
    await user.type(addArea(), '{Enter}');
    const added = listOf()[0];
    expect(added).toMatchObject({ description: 'план цвет:синий', projects: ['workshop'], tags: { size: 'XL', due: '2099-02-02' } });
    expect(serializeTask(added).match(/(^| )due:\S+/g)).toEqual([' due:2099-02-02']);
    expect(screen.getByText('Срок: 2099-02-02')).toBeTruthy();
  });

  it('the typed text and an open edit outlive the panel', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a'], '/w/one.txt') } });
    const first = render(<TodoPanel tab={T1} />);
    await user.type(addArea(), 'half typed');
    await user.dblClick(screen.getByText('a'));
    await user.type(document.querySelector('.task-edit-textarea')!, ' edited');
    first.unmount();
    render(<TodoPanel tab={T1} />);
    expect(addArea().value).toBe('half typed');
    expect((document.querySelector('.task-edit-textarea') as HTMLTextAreaElement).value).toBe('a edited');
  });

  it('an inline edit saves with Ctrl+Enter, keeps chips and unknown values, and cancel leaves the task', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['(Z) 2024-05-01 a +p size:XL rec:9q'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    await user.dblClick(screen.getByText('a'));
    expect(screen.getByDisplayValue('9q')).toBeTruthy();
    await user.click(screen.getByText('Отмена'));
    expect(document.querySelector('.task-edit-textarea')).toBeNull();
    expect(listOf()[0].description).toBe('a');
    await user.dblClick(screen.getByText('a'));
    const area = document.querySelector('.task-edit-textarea') as HTMLTextAreaElement;
    await user.type(area, ' b{Enter}c +q');
    expect(listOf()[0].description).toBe('a');
    await user.type(area, '{Control>}{Enter}{/Control}');
    expect(listOf()[0]).toMatchObject({ description: 'a b c', projects: ['p', 'q'], priority: 'Z', rec: '9q', tags: { size: 'XL' } });
    expect(state().leftTabs[0].isModified).toBe(true);
    expect(document.querySelector('.task-edit-textarea')).toBeNull();
  });

  it('completing a recurring task adds a renewed copy; reopen and complete again gives a second', async () => {
    const user = userEvent.setup();
    seed({ statusFilter: 'all', tasks: { '/w/one.txt': read(['2024-01-01 water due:2024-01-02 rec:1d'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    const box = () => screen.getAllByRole('checkbox').at(-1)!;
    await user.click(box());
    expect(listOf().map((t) => [t.completed, t.completionDate, t.tags.due])).toEqual([
      [false, null, expect.any(String)],
      [true, utcToday(), '2024-01-02'],
    ]);
    expect(listOf()[0].creationDate).toBe(utcToday());
    box().focus();
    await user.keyboard(' ');
    expect(listOf()[1]).toMatchObject({ completed: false, completionDate: null });
    await user.keyboard('{Enter}');
    expect(listOf().filter((t) => !t.completed)).toHaveLength(2);
    expect(listOf()).toHaveLength(3);
  });

  it('delete asks first: outside click and cancel keep, confirm deletes; without confirmation it deletes at once', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a', 'b'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    const trash = (i: number) => screen.getAllByTitle('Удалить')[i];
    await user.click(trash(0));
    expect(screen.getByText('Вы уверены, что хотите удалить эту задачу?')).toBeTruthy();
    await user.click(screen.getByText('Подтверждение удаления'));
    expect(document.querySelector('.confirm-box')).not.toBeNull();
    await user.click(document.querySelector('.confirm-overlay')!);
    expect(document.querySelector('.confirm-box')).toBeNull();
    await user.click(trash(0));
    await user.click(screen.getByText('Отмена'));
    expect(listOf()).toHaveLength(2);
    await user.click(trash(0));
    await user.click(within(document.querySelector('.confirm-box') as HTMLElement).getByText('Удалить'));
    expect(descriptions()).toEqual(['b']);
    act(() => appStore.updateSettings({ confirmDelete: false, webdavUrl: 'https://dav.example' }));
    await user.click(trash(0));
    expect(listOf()).toMatchObject([{ description: 'b', del: true }]);
    expect(document.querySelector('.task-empty')!.textContent).toBe('Нет задач. Добавьте первую задачу выше.');
  });
});

describe('TodoPanel calendar', () => {
  it('opens on today, fills the add form due date, titles the list, and clears', async () => {
    const user = userEvent.setup();
    const today = dateText(new Date());
    seed({ tasks: { '/w/one.txt': read([`a due:${today}`, 'b'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    await user.click(screen.getByTitle('Календарь'));
    expect(state().calendar).toEqual({ open: true, selectedDate: today, view: 'month' });
    expect(screen.getByTitle('Календарь').className).toContain('active');
    expect(document.querySelector(`.cal-cell.selected.today.has-tasks[data-date="${today}"]`)).not.toBeNull();
    expect(document.querySelector('.calendar-date-title')!.textContent).toMatch(/^Дела на \d+ \S+ \d{4} г\.1$/);
    expect(descriptions()).toEqual(['a']);
    await user.type(addArea(), 'new{Enter}');
    expect(listOf()[0].tags.due).toBe(today);
    expect(taskInputs.get().add.due).toBe(today);
    await user.click(screen.getByTitle('Сбросить дату'));
    expect(state().calendar.selectedDate).toBeNull();
    expect(taskInputs.get().add.due).toBe(today);
    expect(document.querySelector('.calendar-date-title')).toBeNull();
    await user.click(screen.getByTitle('Скрыть календарь'));
    expect(state().calendar.open).toBe(false);
    expect(document.querySelector('.calendar-panel')).toBeNull();
    expect(taskInputs.get().add.due).toBe('');
  });

  it('switching the tab keeps open menus and typed inputs; list and counter follow', async () => {
    const user = userEvent.setup();
    seed({ leftTabs: [T1, T2], tasks: { '/w/one.txt': read(['a'], '/w/one.txt'), '/w/two.txt': read(['x', 'y'], '/w/two.txt') } });
    const view = render(<TodoPanel tab={T1} />);
    await user.type(addArea(), 'keep');
    await user.click(screen.getByTitle('Фильтр по тегам'));
    view.rerender(<TodoPanel tab={T2} />);
    expect(descriptions()).toEqual(['x', 'y']);
    expect(counter()).toBe('2 из 2');
    expect(addArea().value).toBe('keep');
    expect(document.querySelector('.filter-menu')).not.toBeNull();
  });

  it('keeps the lists of the tabs shown last ready: a switch back finds its rows, changes made meanwhile show, a closed tab leaves', async () => {
    const T3 = tab('t3', '/w/three.txt', 'three.txt');
    seed({
      leftTabs: [T1, T2, T3],
      tasks: { '/w/one.txt': read(['a'], '/w/one.txt'), '/w/two.txt': read(['x', 'y'], '/w/two.txt'), '/w/three.txt': read(['z'], '/w/three.txt') },
    });
    const view = render(<TodoPanel tab={T1} />);
    const row = document.querySelector('.task-list .task-row');
    // The other tabs' lists are laid out hidden while the panel is idle.
    await waitFor(() => expect(document.querySelectorAll('.task-list-kept').length).toBe(2));
    expect(document.querySelectorAll('.task-list').length).toBe(1);
    view.rerender(<TodoPanel tab={T2} />);
    expect(descriptions()).toEqual(['x', 'y']);
    expect(counter()).toBe('2 из 2');
    // A change of a hidden tab's list shows when the tab is shown again.
    act(() => setQuietly(storeCore(appStore), { ...state(), tasks: { ...state().tasks, '/w/one.txt': read(['a', 'b'], '/w/one.txt') } }));
    view.rerender(<TodoPanel tab={T1} />);
    expect(descriptions()).toEqual(['a', 'b']);
    expect(document.querySelector('.task-list .task-row')).toBe(row);
    // A closed tab's list leaves the document.
    act(() => setQuietly(storeCore(appStore), { ...state(), leftTabs: [T1, T3] }));
    expect(document.querySelectorAll('.task-list-kept').length).toBe(1);
    expect(Array.from(document.querySelectorAll('.task-list-kept .task-description')).map((e) => e.textContent)).toEqual(['z']);
  });
});

describe('TodoPanel by keyboard', () => {
  const active = () => document.activeElement as HTMLElement | null;

  it('the delete confirmation holds the focus: Tab and Enter reach only its buttons; Escape cancels', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a', 'b'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    const trash = screen.getAllByTitle('Удалить')[1];
    await user.click(trash);
    const box = document.querySelector('.confirm-box') as HTMLElement;
    expect(box.contains(active())).toBe(true);
    expect(document.querySelector('.task-list')!.closest('[inert]')).not.toBeNull();
    await user.tab();
    expect(active()!.textContent).toBe('Отмена');
    await user.tab();
    await user.tab();
    expect(active()!.textContent).toBe('Отмена');
    await user.keyboard('{Enter}');
    expect(document.querySelector('.confirm-box')).toBeNull();
    expect(listOf().map((t) => [t.description, t.completed])).toEqual([
      ['a', false],
      ['b', false],
    ]);
    expect(active()).toBe(trash);
    expect(document.querySelector('[inert]')).toBeNull();

    await user.click(trash);
    await user.keyboard('{Escape}');
    expect(document.querySelector('.confirm-box')).toBeNull();
    expect(listOf()).toHaveLength(2);
    await user.click(trash);
    await user.keyboard('{Tab}{Tab}{Enter}');
    expect(descriptions()).toEqual(['a']);
  });

  it('the inline editor takes the focus at the end of the text; Escape closes it unsaved, not while a tag field keeps it', async () => {
    const user = userEvent.setup();
    seed({ tasks: { '/w/one.txt': read(['a +p'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    await user.dblClick(screen.getByText('a'));
    const area = document.querySelector('.task-edit-textarea') as HTMLTextAreaElement;
    expect(active()).toBe(area);
    await user.keyboard('b');
    expect(area.value).toBe('ab');
    await user.click(screen.getAllByPlaceholderText('+проект').at(-1)!);
    await user.keyboard('{Escape}');
    expect(document.querySelector('.task-edit-textarea')).toBe(area);
    area.focus();
    await user.keyboard('{Escape}');
    expect(document.querySelector('.task-edit-textarea')).toBeNull();
    expect(listOf()[0].description).toBe('a');
    expect(active()).toBe(screen.getByRole('checkbox'));
  });

  it('a toolbar list closes on Escape with the focus back on its button; the row menu closes on its heading and on a right click on itself', async () => {
    const user = userEvent.setup();
    const notes = { ...tab('n1', '/w/notes.txt', 'notes.txt'), type: 'notes' as const };
    seed({ rightTabs: [notes], tasks: { '/w/one.txt': read(['a +p'], '/w/one.txt') } });
    render(<TodoPanel tab={T1} />);
    const filter = screen.getByTitle('Фильтр по тегам');
    await user.click(filter);
    await user.tab();
    expect(active()!.textContent).toBe('+p');
    await user.keyboard('{Escape}');
    expect(document.querySelector('.filter-menu')).toBeNull();
    expect(active()).toBe(filter);
    expect(state().filters).toEqual([]);
    const sort = screen.getByText(/▲|▼/);
    await user.click(sort);
    await user.keyboard('{Escape}');
    expect(document.querySelector('.sort-menu')).toBeNull();

    const row = screen.getByText('a');
    fireEvent.contextMenu(row, { clientX: 30, clientY: 40 });
    expect(active()).toBe(document.querySelector('.task-context-menu'));
    await user.click(screen.getByText('Вкладки заметок:'));
    expect(document.querySelector('.task-context-menu')).toBeNull();
    fireEvent.contextMenu(row, { clientX: 30, clientY: 40 });
    fireEvent.contextMenu(document.querySelector('.task-context-menu')!);
    expect(document.querySelector('.task-context-menu')).toBeNull();
  });
});
