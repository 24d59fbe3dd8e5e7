import { parseTaskLine } from '../../model';
import type { SortConfig, Task } from '../../store';
import fc from 'fast-check';
import {
  allTags,
  calendarTaskDates,
  emptyText,
  filterTasks,
  fontSizes,
  liveTasks,
  priorityColor,
  russianDate,
  singleChange,
  sortTasks,
  viewTasks,
  visibleTasks,
  type PipelineInput,
  type TaskView,
} from './pipeline';

const t = (line: string, id: string, fileOrder?: number): Task => ({ ...parseTaskLine(line, id), ...(fileOrder === undefined ? {} : { fileOrder }) });
const ids = (list: Task[]) => list.map((x) => x.id);
const base: PipelineInput = { statusFilter: 'all', filters: [], searchQuery: '', selectedDate: null, today: '2024-05-02' };

describe('list pipeline', () => {
  const list = [
    t('2024-05-01 open +work @home due:2024-05-02', 'open'),
    t('x 2024-05-01 done +Work', 'done'),
    t('2024-05-01 later t:2024-05-03', 'later'),
    t('2024-05-01 today t:2024-05-02 +workshop', 'today'),
    t('2024-05-01 Позвонить маме due:2024-05-03 @Дом', 'mama'),
  ];

  it.each<[string, Partial<PipelineInput>, string[]]>([
    ['all keeps everything', {}, ['open', 'done', 'later', 'today', 'mama']],
    ['active drops completed and future starts', { statusFilter: 'active' }, ['open', 'today', 'mama']],
    ['a start date of today is shown', { statusFilter: 'active', today: '2024-05-03' }, ['open', 'later', 'today', 'mama']],
    ['a selected date lifts the start-date rule', { statusFilter: 'active', selectedDate: '2024-05-03' }, ['later', 'mama']],
    ['completed keeps only completed', { statusFilter: 'completed' }, ['done']],
    ['an unknown status keeps everything', { statusFilter: 'weird' }, ['open', 'done', 'later', 'today', 'mama']],
    ['project filter is exact and case-sensitive', { filters: ['+work'] }, ['open']],
    ['every filter must match', { filters: ['+work', '@home'] }, ['open']],
    ['context filter', { filters: ['@Дом'] }, ['mama']],
    ['a filter of another sign matches all', { filters: ['#x'] }, ['open', 'done', 'later', 'today', 'mama']],
    ['search is case-insensitive, Cyrillic too', { searchQuery: 'МАМ' }, ['mama']],
    ['search looks into tag names', { searchQuery: 'shop' }, ['today']],
    ['search is not trimmed', { searchQuery: 'open ' }, []],
    ['selected date matches due or start', { selectedDate: '2024-05-02' }, ['open', 'today']],
  ])('%s', (_name, input, expected) => {
    expect(ids(filterTasks(list, { ...base, ...input }))).toEqual(expected);
  });

  it('a "t" tag counts as a start date when there is no threshold', () => {
    const odd = { ...t('2024-05-01 odd', 'odd'), tags: { t: '2024-06-01' } };
    expect(ids(filterTasks([odd], { ...base, statusFilter: 'active' }))).toEqual([]);
    expect(ids(filterTasks([odd], { ...base, selectedDate: '2024-06-01' }))).toEqual(['odd']);
  });

  it('live tasks drop tombstones and keep the list when there are none', () => {
    const a = t('a', 'a');
    const plain = [a];
    expect(liveTasks(plain)).toBe(plain);
    expect(ids(liveTasks([a, t('b del:1', 'b')]))).toEqual(['a']);
    expect(liveTasks(undefined)).toEqual([]);
  });
});

describe('sort', () => {
  const sorted = (list: Task[], field: string, direction: 'asc' | 'desc') =>
    ids(sortTasks([...list], { field, direction } as SortConfig));

  it('file order, with tasks made in the panel first ascending and last descending', () => {
    const list = [t('new', 'new'), t('b', 'f1', 1), t('a', 'f0', 0), t('c', 'f2', 2)];
    expect(sorted(list, 'file', 'asc')).toEqual(['new', 'f0', 'f1', 'f2']);
    expect(sorted(list, 'file', 'desc')).toEqual(['f2', 'f1', 'f0', 'new']);
  });

  it('due dates: missing last in both directions, equal dates keep stored order', () => {
    const list = [t('none due', 'n1'), t('x due:2024-05-03', 'a'), t('y due:2024-05-01', 'b'), t('z due:2024-05-03', 'c'), t('none2', 'n2')];
    expect(sorted(list, 'date', 'asc')).toEqual(['b', 'a', 'c', 'n1', 'n2']);
    expect(sorted(list, 'date', 'desc')).toEqual(['a', 'c', 'b', 'n1', 'n2']);
  });

  it('priority: letters in order, none last in both directions', () => {
    const list = [t('p', 'none'), t('(B) p', 'B'), t('(A) p', 'A'), t('(C) p', 'C')];
    expect(sorted(list, 'priority', 'asc')).toEqual(['A', 'B', 'C', 'none']);
    expect(sorted(list, 'priority', 'desc')).toEqual(['C', 'B', 'A', 'none']);
  });

  it('alphabet uses the locale, not code units; an unknown field keeps the order', () => {
    const list = [t('Zebra', 'Z'), t('apple', 'a'), t('ёлка', 'ё'), t('Яблоко', 'Я')];
    expect(sorted(list, 'alphabet', 'asc')).toEqual(['a', 'Z', 'ё', 'Я']);
    expect(sorted(list, 'alphabet', 'desc')).toEqual(['Я', 'ё', 'Z', 'a']);
    expect(sorted(list, 'colour', 'asc')).toEqual(['Z', 'a', 'ё', 'Я']);
  });
});

describe('the kept order of a tab', () => {
  it.each([
    ['same list', [1, 2, 3], [1, 2, 3], null],
    ['one replaced', [1, 2, 3], [1, 9, 3], { kind: 'replace', at: 1 }],
    ['one added in the middle', [1, 2, 3], [1, 9, 2, 3], { kind: 'insert', at: 1 }],
    ['one added at the end', [1, 2], [1, 2, 9], { kind: 'insert', at: 2 }],
    ['one removed first', [1, 2, 3], [2, 3], { kind: 'remove', at: 0 }],
    ['two replaced', [1, 2, 3], [8, 2, 9], null],
    ['moved', [1, 2, 3], [2, 1, 3], null],
    ['two added', [1], [1, 2, 3], null],
  ])('the single change: %s', (_name, before, after, change) => {
    expect(singleChange(before, after)).toEqual(change);
  });

  // A list changed one task at a time (toggle, edit, add, delete, tombstone)
  // under every sort and filter, with the status filter and the direction of
  // the sort changed and changed back between, keeps the order a new filter
  // and sort give.
  it('an updated view equals the view computed anew after every single change', () => {
    const words = ['apple', 'Banana', 'ёж', 'apple', 'Яхта', 'cherry'];
    const line = fc
      .record({
        done: fc.boolean(),
        prio: fc.constantFrom('', '(A) ', '(C) '),
        word: fc.constantFrom(...words),
        due: fc.constantFrom('', ' due:2024-05-01', ' due:2024-05-03'),
        tag: fc.constantFrom('', ' +work', ' @home'),
        del: fc.boolean(),
      })
      .map((r) => `${r.done ? 'x ' : ''}${r.prio}${r.word}${r.tag}${r.due}${r.del ? ' del:1' : ''}`);
    const step = fc.record({
      op: fc.constantFrom('replace', 'insert', 'remove', 'status', 'direction'),
      at: fc.nat(),
      line,
      status: fc.constantFrom('all', 'active', 'completed'),
    });
    const sort = fc.record({ field: fc.constantFrom('file', 'alphabet', 'date', 'priority'), direction: fc.constantFrom('asc', 'desc') });
    const input = fc.record({ statusFilter: fc.constantFrom('all', 'active', 'completed'), filters: fc.constantFrom([], ['+work']) });
    let made = 0;
    fc.assert(
      fc.property(fc.array(line, { maxLength: 12 }), fc.array(step, { maxLength: 12 }), sort, input, (lines, steps, firstSort, inp) => {
        let sortConfig = firstSort;
        let pipeline: PipelineInput = { ...base, ...inp };
        let list = lines.map((l, i) => t(l, 'id' + made++, i));
        let view: TaskView = viewTasks(null, list, pipeline, sortConfig as SortConfig);
        for (const { op, at, line: text, status } of steps) {
          if (op === 'status' || op === 'direction') {
            if (op === 'status') pipeline = { ...pipeline, statusFilter: status };
            else sortConfig = { ...sortConfig, direction: sortConfig.direction === 'asc' ? 'desc' : 'asc' };
            view = viewTasks(view, list, pipeline, sortConfig as SortConfig);
            expect(ids(view.tasks)).toEqual(ids(visibleTasks(liveTasks(list), pipeline, sortConfig as SortConfig)));
            continue;
          }
          const i = list.length === 0 ? 0 : at % (op === 'insert' ? list.length + 1 : list.length);
          const next = list.slice();
          const fresh = t(text, 'id' + made++, op === 'insert' && at % 2 === 0 ? undefined : i);
          if (op === 'insert') next.splice(i, 0, fresh);
          else if (list.length === 0) continue;
          else if (op === 'replace') next[i] = { ...fresh, id: list[i].id, fileOrder: list[i].fileOrder };
          else next.splice(i, 1);
          list = next;
          view = viewTasks(view, list, pipeline, sortConfig as SortConfig);
          expect(ids(view.tasks)).toEqual(ids(visibleTasks(liveTasks(list), pipeline, sortConfig as SortConfig)));
          expect(view.sorted.length).toBe(liveTasks(list).length);
        }
      }),
      { numRuns: 300 },
    );
  });

  it('a new filter keeps the sorted list; a new sort or list sorts again', () => {
    const list = [t('b', 'b', 0), t('a', 'a', 1)];
    const alpha: SortConfig = { field: 'alphabet', direction: 'asc' };
    const first = viewTasks(null, list, base, alpha);
    expect(ids(first.tasks)).toEqual(['a', 'b']);
    expect(viewTasks(first, list, base, alpha)).toBe(first);
    const active = viewTasks(first, list, { ...base, statusFilter: 'active' }, alpha);
    expect(active.sorted).toBe(first.sorted);
    expect(ids(viewTasks(active, list, base, { field: 'file', direction: 'asc' }).tasks)).toEqual(['b', 'a']);
  });

  it('tag filters and searches over a status shown before give the tasks computed anew', () => {
    const list = [t('x done +p', 'done'), t('open +p', 'open'), t('other', 'other'), t('later +p t:2999-01-01', 'later')];
    const sort: SortConfig = { field: 'file', direction: 'asc' };
    let view: TaskView | null = null;
    for (const step of [
      { statusFilter: 'active' },
      { statusFilter: 'active', filters: ['+p'] },
      { statusFilter: 'active', searchQuery: 'OTH' },
      { statusFilter: 'completed', filters: ['+p'] },
      { statusFilter: 'active', selectedDate: '2999-01-01' },
      { statusFilter: 'active' },
    ] as Partial<PipelineInput>[]) {
      const input = { ...base, ...step };
      view = viewTasks(view, list, input, sort);
      expect(ids(view.tasks)).toEqual(ids(filterTasks(list, input)));
    }
  });
});

describe('derived values', () => {
  it('all tags: every live task of every list, distinct, in code-unit order', () => {
    const lists = {
      a: [t('x +b +a @Z', '1'), t('y +gone @gone del:1', '2')],
      b: [t('z +a +B @y', '3')],
    };
    expect(allTags(lists)).toEqual({ projects: ['B', 'a', 'b'], contexts: ['Z', 'y'] });
  });

  it('calendar dates: due and start dates, distinct, in first-seen order', () => {
    const list = [t('a due:2024-05-03 t:2024-05-01', '1'), t('b t:2024-05-03', '2'), t('c due:2024-04-01', '3')];
    expect(calendarTaskDates(list)).toEqual(['2024-05-03', '2024-05-01', '2024-04-01']);
  });

  it.each([
    ['A', 'var(--priority-high)'],
    ['C', 'var(--priority-high)'],
    ['D', 'var(--priority-mid)'],
    ['G', 'var(--priority-mid)'],
    ['H', 'var(--priority-low)'],
    ['Z', 'var(--priority-low)'],
  ])('priority %s is %s', (letter, colour) => expect(priorityColor(letter)).toBe(colour));

  it.each([
    [13, { base: 13, small: 11, tiny: 10 }],
    [0, { base: 13, small: 11, tiny: 10 }],
    [undefined, { base: 13, small: 11, tiny: 10 }],
    [10, { base: 10, small: 9, tiny: 9 }],
    [20, { base: 20, small: 18, tiny: 17 }],
  ])('font sizes from %s', (setting, sizes) => expect(fontSizes(setting)).toEqual(sizes));

  it('empty line and the Russian date', () => {
    expect(emptyText(0, '2024-05-05')).toBe('Нет задач. Добавьте первую задачу выше.');
    expect(emptyText(3, '2024-05-05')).toBe('Нет дел на эту дату.');
    expect(emptyText(3, null)).toBe('Нет задач по выбранным фильтрам.');
    expect(russianDate('2024-05-05')).toBe('5 мая 2024 г.');
  });
});
