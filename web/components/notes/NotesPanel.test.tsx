import { fireEvent, render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { parseNotesFile, serializeNotes } from '../../model';
import { appStore } from '../../store';
import type { Note, PanelTab } from '../../store';
import { seed, state, storePerTest } from '../../store/test/pageStore';
import { NotesPanel } from './NotesPanel';

storePerTest(() => {});

const notesTab = (id: string, path: string | null = null, title = 'n'): PanelTab => ({
  id,
  path,
  title,
  isModified: false,
  scrollPosition: 0,
  type: 'notes',
});

function note(id: string, content: string, extra: Partial<Note> = {}): Note {
  return { ...parseNotesFile(`[2024-05-01 10:00]\n${content}`)[0], id, ...extra };
}

function setup(notes: Note[], extra: Parameters<typeof seed>[0] = {}) {
  const tab = notesTab('t1', '/n.txt');
  seed({ rightTabs: [tab], activeRightTab: tab.id, notes: { '/n.txt': notes }, ...extra });
  const view = render(<NotesPanel tab={tab} />);
  return { tab, view };
}

const cards = () => [...document.querySelectorAll('.note-card')] as HTMLElement[];
const type = (el: Element, value: string) => fireEvent.input(el, { target: { value } });

describe('notes panel cards', () => {
  it('renders content as text with its line breaks and the drag attributes', () => {
    setup([note('a', '<b>bold</b>\n  two  spaces', { projects: ['p'], contexts: ['c'] })]);
    const [card] = cards();
    expect(card.querySelector('b')).toBeNull();
    const body = card.querySelector('.note-content')!;
    expect(body.textContent).toBe('<b>bold</b>  two  spaces');
    expect(body.querySelectorAll('br')).toHaveLength(2);
    expect(card.querySelector('.note-timestamp')!.textContent).toBe('[2024-05-01 10:00]');
    expect([...card.querySelectorAll('.note-tag')].map((c) => c.textContent)).toEqual(['+p', '@c']);
    expect(card.dataset).toMatchObject({ dragType: 'note', dragPanel: 'notes', dragId: 'a', dragRow: 'a', dragTabId: 't1' });
    expect(document.querySelector('.notes-panel')!.getAttribute('data-drop-panel')).toBe('notes');
  });

  it('shows "Нет заметок" for a tab holding only tombstones, and for a search without hits', () => {
    setup([note('a', 'gone', { del: true })]);
    expect(screen.getByText('Нет заметок')).toBeTruthy();
    seed({ notes: { '/n.txt': [note('b', 'alive')] } });
    return Promise.resolve().then(() => {
      expect(cards()).toHaveLength(1);
      type(screen.getByPlaceholderText('Поиск заметок...'), 'zzz');
      expect(cards()).toHaveLength(0);
      expect(screen.getByText('Нет заметок')).toBeTruthy();
    });
  });

  it('sets the fonts from the font-size setting', () => {
    setup([], { settings: { ...state().settings, fontSize: 10 } });
    const panel = document.querySelector('.notes-panel') as HTMLElement;
    expect(panel.style.getPropertyValue('--note-font')).toBe('10px');
    expect(panel.style.getPropertyValue('--note-meta-font')).toBe('9px');
  });
});

describe('a long list', () => {
  it('renders a window of the cards in order, keeping their elements when one note is added, edited or deleted', async () => {
    const many = Array.from({ length: 400 }, (_, i) => note('id-' + i, 'text ' + i));
    setup(many, { settings: { ...state().settings, confirmDelete: false } });
    const ids = () => cards().map((c) => c.dataset.dragId);
    const shown = cards().length;
    expect(shown).toBeGreaterThan(5);
    expect(shown).toBeLessThan(100);
    expect(ids()).toEqual(many.slice(0, shown).map((n) => n.id));
    expect(cards()[0].getAttribute('aria-setsize')).toBe('400');
    expect(cards()[3].getAttribute('aria-posinset')).toBe('4');
    const before = cards();
    appStore.addNote('/n.txt', note('new', 'fresh'));
    await Promise.resolve();
    expect(ids()).toEqual(['new', ...many.map((n) => n.id)].slice(0, cards().length));
    expect(cards().slice(1, shown)).toEqual(before.slice(0, shown - 1));
    expect(cards()[0].getAttribute('aria-setsize')).toBe('401');

    fireEvent.click(within(cards()[5]).getByTitle('Редактировать'));
    type(cards()[5].querySelector('.note-edit-textarea')!, 'changed');
    fireEvent.click(within(cards()[5]).getByText('Сохранить'));
    fireEvent.click(within(cards()[2]).getByTitle('Удалить'));
    await Promise.resolve();
    expect(cards()[4].querySelector('.note-content')!.textContent).toBe('changed');
    expect(ids()).toEqual(['new', ...many.filter((_, i) => i !== 1).map((n) => n.id)].slice(0, cards().length));
  });
});

describe('adding a note', () => {
  it('keeps the form open for blanks, saves typed +words as text, and closes', () => {
    setup([note('old', 'old')]);
    fireEvent.click(screen.getByText('+ Новая заметка'));
    const area = screen.getByPlaceholderText('Текст заметки...');
    type(area, '   ');
    fireEvent.click(screen.getByText('Сохранить'));
    expect(state().notes['/n.txt']).toHaveLength(1);
    expect(screen.queryByPlaceholderText('Текст заметки...')).not.toBeNull();

    type(area, '  an +idea here\nline two  ');
    fireEvent.click(screen.getByText('Сохранить'));
    const [added, old] = state().notes['/n.txt'];
    expect(old.id).toBe('old');
    expect(added).toMatchObject({ content: 'an +idea here\nline two', projects: [], contexts: [] });
    expect(screen.queryByPlaceholderText('Текст заметки...')).toBeNull();
    expect(state().rightTabs[0].isModified).toBe(true);
    expect(cards()[0].querySelector('.note-content')!.textContent).toBe('an +idea hereline two');
  });

  it('"Отмена" closes the form and a reopened form starts empty', () => {
    setup([]);
    fireEvent.click(screen.getByText('+ Новая заметка'));
    type(screen.getByPlaceholderText('Текст заметки...'), 'draft');
    fireEvent.click(screen.getByText('Отмена'));
    expect(screen.queryByPlaceholderText('Текст заметки...')).toBeNull();
    fireEvent.click(screen.getByText('+ Новая заметка'));
    expect((screen.getByPlaceholderText('Текст заметки...') as HTMLTextAreaElement).value).toBe('');
  });
});

describe('editing a note', () => {
  it('loads the note, keeps the editor for blanks, saves trimmed text with the timestamp kept', () => {
    setup([note('a', 'first', { projects: ['p'] })]);
    fireEvent.click(screen.getByTitle('Редактировать'));
    const area = document.querySelector('.note-edit-textarea') as HTMLTextAreaElement;
    expect(area.value).toBe('first');
    expect(cards()[0].querySelector('.note-tags')).toBeNull();

    // The add form opened meanwhile leaves the editor's text alone.
    type(area, 'changed ');
    fireEvent.click(screen.getByText('+ Новая заметка'));
    expect((document.querySelector('.note-edit-textarea') as HTMLTextAreaElement).value).toBe('changed ');

    type(area, '  ');
    fireEvent.click(within(cards()[0]).getByText('Сохранить'));
    expect(document.querySelector('.note-edit-textarea')).not.toBeNull();
    expect(state().notes['/n.txt'][0].content).toBe('first');

    type(area, ' second ');
    fireEvent.click(within(cards()[0]).getByText('Сохранить'));
    const saved = state().notes['/n.txt'][0];
    expect(saved).toMatchObject({ content: 'second', timestamp: '2024-05-01 10:00', projects: ['p'] });
    expect(document.querySelector('.note-edit-textarea')).toBeNull();
  });
});

describe('text that looks like the notes format', () => {
  const CHAT = '[2024-05-01 10:00] Alice: hi\n[2024-05-01 10:01] Bob: bye';
  const META = '[# del=1 #]\n[# id=x +p #]';

  it('is kept whole by the add form and the editor, and reads back from the file as those notes', () => {
    setup([note('old', 'old')]);
    fireEvent.click(screen.getByText('+ Новая заметка'));
    type(screen.getByPlaceholderText('Текст заметки...'), CHAT);
    fireEvent.click(screen.getByText('Сохранить'));
    fireEvent.click(within(cards()[1]).getByTitle('Редактировать'));
    type(document.querySelector('.note-edit-textarea')!, META);
    fireEvent.click(within(cards()[1]).getByText('Сохранить'));

    const held = state().notes['/n.txt'];
    expect(held.map((n) => [n.content, n.projects, n.del])).toEqual([
      [CHAT, [], false],
      [META, [], false],
    ]);
    const read = parseNotesFile(serializeNotes(held));
    expect(read.map((n) => [n.id, n.content, n.projects, n.del])).toEqual(held.map((n) => [n.id, n.content, [], false]));
  });
});

describe('deleting a note', () => {
  it('asks first; in sync mode the note becomes a tombstone and its open editor closes', () => {
    setup([note('a', 'one'), note('b', 'two')], { settings: { ...state().settings, webdavUrl: 'http://x' } });
    fireEvent.click(within(cards()[0]).getByTitle('Редактировать'));
    fireEvent.click(within(cards()[0]).getByTitle('Удалить'));
    expect(screen.getByText('Подтверждение удаления')).toBeTruthy();
    expect(screen.getByText('Вы уверены, что хотите удалить эту заметку?')).toBeTruthy();

    // A click on the dimmed area only closes the question.
    fireEvent.click(document.querySelector('.note-confirm-overlay')!);
    expect(screen.queryByText('Подтверждение удаления')).toBeNull();
    expect(cards()).toHaveLength(2);

    fireEvent.click(within(cards()[0]).getByTitle('Удалить'));
    fireEvent.click(screen.getByText('Удалить'));
    expect(state().notes['/n.txt'].map((n) => [n.id, n.del])).toEqual([
      ['a', true],
      ['b', false],
    ]);
    expect(cards()).toHaveLength(1);
    expect(document.querySelector('.note-edit-textarea')).toBeNull();
  });

  it('deletes at once with the confirmation turned off; "Отмена" keeps the note', () => {
    setup([note('a', 'one'), note('b', 'two')]);
    fireEvent.click(within(cards()[1]).getByTitle('Удалить'));
    fireEvent.click(screen.getByText('Отмена'));
    expect(state().notes['/n.txt']).toHaveLength(2);

    seed({ settings: { ...state().settings, confirmDelete: false } });
    return Promise.resolve().then(() => {
      fireEvent.click(within(cards()[1]).getByTitle('Удалить'));
      expect(screen.queryByText('Подтверждение удаления')).toBeNull();
      expect(state().notes['/n.txt'].map((n) => n.id)).toEqual(['a']);
    });
  });
});

describe('card menu', () => {
  function openMenu(card: HTMLElement) {
    fireEvent.contextMenu(card, { clientX: 40, clientY: 50 });
    return document.querySelector('.note-context-menu') as HTMLElement;
  }

  it('moves a note to another notes tab, and offers the task tabs', () => {
    const other = notesTab('t2', '/other.txt', 'other.txt');
    const todo: PanelTab = { ...notesTab('L1', '/todo.txt', 'todo.txt'), type: 'todo' };
    setup([note('a', 'one')], {
      leftTabs: [todo],
      activeLeftTab: 'L1',
      tasks: { '/todo.txt': [] },
    });
    seed({ rightTabs: [...state().rightTabs, other], notes: { ...state().notes, '/other.txt': [] } });
    return Promise.resolve().then(() => {
      const menu = openMenu(cards()[0]);
      expect(menu.style.left).toBe('40px');
      expect([...menu.querySelectorAll('.note-menu-item')].map((e) => e.textContent)).toEqual([
        'Перенести в активные задачи',
        'Сортировка…',
        'n',
        'other.txt',
        'todo.txt',
      ]);
      fireEvent.click(within(menu).getByText('other.txt'));
      expect(document.querySelector('.note-context-menu')).toBeNull();
      expect(state().notes['/other.txt'].map((n) => n.id)).toEqual(['a']);
      expect(state().notes['/n.txt']).toEqual([]);
    });
  });

  it('closes on a click anywhere and on a right click outside the cards', () => {
    setup([note('a', 'one')]);
    openMenu(cards()[0]);
    fireEvent.click(document.body);
    expect(document.querySelector('.note-context-menu')).toBeNull();
    openMenu(cards()[0]);
    fireEvent.contextMenu(document.querySelector('.panel-header')!);
    expect(document.querySelector('.note-context-menu')).toBeNull();
  });

  it('opens on a touch held 500 ms, but not in sort mode', async () => {
    setup([note('a', 'one')], { sortMode: { panel: 'notes' } });
    const hold = () => {
      vi.useFakeTimers();
      try {
        fireEvent.touchStart(cards()[0], { touches: [{ clientX: 5, clientY: 6 }] });
        vi.advanceTimersByTime(500);
      } finally {
        vi.useRealTimers();
      }
    };
    hold();
    await Promise.resolve();
    expect(document.querySelector('.note-context-menu')).toBeNull();
    appStore.exitSortMode();
    await Promise.resolve();
    hold();
    await Promise.resolve();
    expect((document.querySelector('.note-context-menu') as HTMLElement).style.top).toBe('6px');
  });

  it('"Сортировка…" turns on sort mode for the notes', () => {
    setup([note('a', 'one')]);
    fireEvent.click(within(openMenu(cards()[0])).getByText('Сортировка…'));
    expect(state().sortMode).toEqual({ panel: 'notes' });
  });
});

describe('by keyboard', () => {
  const active = () => document.activeElement as HTMLElement | null;

  it('the add form and the editor take the focus; Escape closes the editor unsaved and gives the focus to its pencil', async () => {
    const user = userEvent.setup();
    setup([note('a', 'first')]);
    await user.click(screen.getByText('+ Новая заметка'));
    expect(active()).toBe(screen.getByPlaceholderText('Текст заметки...'));
    const pencil = screen.getByTitle('Редактировать');
    await user.click(pencil);
    const area = document.querySelector('.note-edit-textarea') as HTMLTextAreaElement;
    expect(active()).toBe(area);
    await user.keyboard(' more');
    expect(area.value).toBe('first more');
    // The pencil again reloads the text and puts the focus back in it.
    await user.click(pencil);
    expect([area.value, active()]).toEqual(['first', area]);
    await user.keyboard('x{Escape}');
    expect(document.querySelector('.note-edit-textarea')).toBeNull();
    expect(state().notes['/n.txt'][0].content).toBe('first');
    expect(active()).toBe(pencil);
    // The add form is no inline editor: it stays with its text.
    expect(document.querySelector('.note-add-form')).not.toBeNull();
  });

  it('the delete confirmation holds the focus and cancels on Escape; the card menu closes on Escape, its heading and a right click on itself', async () => {
    const user = userEvent.setup();
    const todo: PanelTab = { ...notesTab('L1', '/todo.txt', 'todo.txt'), type: 'todo' };
    setup([note('a', 'one')], { leftTabs: [todo], activeLeftTab: 'L1', tasks: { '/todo.txt': [] } });
    const trash = screen.getByTitle('Удалить');
    await user.click(trash);
    expect(document.querySelector('.confirm-box')!.contains(active())).toBe(true);
    expect(document.querySelector('.notes-list')!.closest('[inert]')).not.toBeNull();
    await user.keyboard('{Tab}{Tab}{Tab}');
    expect(active()!.textContent).toBe('Отмена');
    await user.keyboard('{Enter}');
    expect(document.querySelector('.confirm-box')).toBeNull();
    expect(active()).toBe(trash);
    await user.click(trash);
    await user.keyboard('{Escape}');
    expect(document.querySelector('.confirm-box')).toBeNull();
    expect(cards()).toHaveLength(1);

    const menu = () => document.querySelector('.note-context-menu');
    fireEvent.contextMenu(cards()[0], { clientX: 40, clientY: 50 });
    expect(active()).toBe(menu());
    await user.keyboard('{ArrowDown}');
    expect(active()!.textContent).toBe('Перенести в активные задачи');
    await user.keyboard('{Escape}');
    expect(menu()).toBeNull();
    fireEvent.contextMenu(cards()[0], { clientX: 40, clientY: 50 });
    await user.click(screen.getByText('Вкладки задач:'));
    expect(menu()).toBeNull();
    fireEvent.contextMenu(cards()[0], { clientX: 40, clientY: 50 });
    fireEvent.contextMenu(menu()!);
    expect(menu()).toBeNull();
    expect(state().notes['/n.txt'].map((n) => n.id)).toEqual(['a']);
  });
});
