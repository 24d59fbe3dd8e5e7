import { parseNotesFile } from '../../model';
import type { Note, PanelTab } from '../../store';
import { collectNoteTags, filterNotes, liveNotes, noteFonts, noteMenuEntries, searchNotes } from './rules';

function note(timestamp: string, content: string, extra: Partial<Note> = {}): Note {
  return { ...parseNotesFile(`[${timestamp}]\n${content}`)[0], ...extra };
}

const tab = (id: string, title: string, isModified = false): PanelTab => ({
  id,
  path: null,
  title,
  isModified,
  scrollPosition: 0,
  type: 'notes',
});

describe('note search', () => {
  const notes = [
    note('2024-05-01 10:00', 'Купить МОЛОКО'),
    note('2024-06-02 11:00', 'Call Bob', { projects: ['Work'] }),
    note('2023-05-03', 'third', { contexts: ['Дом'] }),
  ];
  it.each([
    ['', [0, 1, 2]],
    ['   ', [0, 1, 2]],
    ['2024-05', [0]],
    ['  молоко ', [0]],
    ['CALL', [1]],
    ['work', [1]],
    ['дом', [2]],
    ['05', [0, 2]],
    ['nothing', []],
  ])('%j finds %j', (query, found) => {
    expect(filterNotes(notes, query)).toEqual(found.map((i) => notes[i]));
  });

  it('never matches across two fields', () => {
    const [n] = [note('2024-05-01 10:00', 'ab', { projects: ['cd'] })];
    expect(filterNotes([n], 'b\u0000c')).toEqual([]);
    expect(filterNotes([n], 'b c')).toEqual([]);
  });

  it('finds from the last search what a fresh search finds, keys typed or taken back', () => {
    let last = null;
    for (const query of ['o', 'ol', 'mol', 'molo', 'mo', '', '2', '20', '2024', '2024-0', 'x', '']) {
      last = searchNotes(notes, query, last);
      expect(last.shown, query).toEqual(filterNotes(notes, query));
    }
    // A new list (a note added, changed or removed) is searched afresh.
    const before = searchNotes(notes, 'c', null);
    const added = [note('2024-07-01 09:00', 'cc'), ...notes];
    expect(searchNotes(added, 'cc', before).shown).toEqual([added[0]]);
    expect(searchNotes(added, 'c', before).shown).toEqual([added[0], added[2]]);
  });

  it('finds the same after a change of one or many notes of a list searched before', () => {
    const naive = (list: Note[], q: string) =>
      list.filter((n) => [n.timestamp, n.content, ...n.projects, ...n.contexts].some((f) => f.toLowerCase().includes(q)));
    const many = Array.from({ length: 200 }, (_, i) => note(`2024-01-${String(1 + (i % 28)).padStart(2, '0')}`, 'n' + i));
    const swapped = [...many];
    [swapped[3], swapped[150]] = [swapped[150], swapped[3]];
    const lists = [
      many,
      [note('2024-02-01', 'n77 new'), ...many],
      many.map((n, i) => (i === 100 ? { ...n, content: 'edited', projects: ['N7'] } : n)),
      many.slice(0, -1),
      swapped,
      many.map((n, i) => (i % 2 ? { ...n, content: 'x' + i } : n)),
      [],
      many,
    ];
    for (const list of lists) for (const q of ['n7', '2024-01-0', 'x1']) expect(searchNotes(list, q).shown).toEqual(naive(list, q));
  });

  it('leaves tombstones out and keeps the stored order', () => {
    const [a, b, c] = [note('2024-01-01', 'a'), note('2024-01-02', 'b', { del: true }), note('2024-01-03', 'c')];
    expect(liveNotes([c, b, a])).toEqual([c, a]);
    expect(liveNotes([b])).toEqual([]);
    expect(liveNotes(undefined)).toEqual([]);
  });
});

describe('tag suggestions', () => {
  it('gather every live note of every list, distinct, in character-code order', () => {
    const lists = {
      '/a.txt': [note('2024-01-01', 'x', { projects: ['b', 'B'], contexts: ['home'] })],
      'temp:1': [
        note('2024-01-02', 'y', { projects: ['a', 'b'] }),
        note('2024-01-03', 'z', { projects: ['gone'], contexts: ['ghost'], del: true }),
      ],
    };
    expect(collectNoteTags(lists)).toEqual({ projects: ['B', 'a', 'b'], contexts: ['home'] });
  });
});

describe('note fonts', () => {
  it.each([
    [13, 13, 11],
    [undefined, 13, 11],
    [0, 13, 11],
    [10, 10, 9],
    [20, 20, 18],
  ])('font size %j gives %d and %d px', (size, body, meta) => {
    expect(noteFonts(size as number | undefined)).toEqual({ note: body, meta });
  });
});

describe('card menu entries', () => {
  const clickable = (e: { kind: string }) => !['separator', 'heading'].includes(e.kind);

  it('has only the move to tasks and sort mode with one notes tab and no task tab', () => {
    expect(noteMenuEntries([], [tab('n1', 'one')]).filter(clickable).map((e) => e.kind)).toEqual(['toTasks', 'sort']);
  });

  it('lists the tabs of both sides, marking modified ones', () => {
    const entries = noteMenuEntries(
      [{ ...tab('t1', 'todo.txt', true), type: 'todo' }],
      [tab('n1', 'one'), tab('n2', 'two', true)],
    );
    expect(entries.map((e) => ('label' in e ? e.label : 'text' in e ? e.text : e.kind))).toEqual([
      'toTasks',
      'separator',
      'sort',
      'separator',
      'Вкладки заметок:',
      'one',
      '* two',
      'separator',
      'Вкладки задач:',
      '* todo.txt',
    ]);
  });
});
