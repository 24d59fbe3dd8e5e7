import { parseTaskLine, serializeTask, utcToday } from '../../model';
import type { Task } from '../../store';
import { dateText } from '../calendar/cells';
import { addFormLine, editInputsOf, editPatch, emptyAddInputs, taskFromAddForm, type AddInputs } from './forms';
import { filterTasks } from './pipeline';

const form = (patch: Partial<AddInputs>): AddInputs => ({ ...emptyAddInputs(), ...patch });
const STAMP = '2024-05-01-09:10:11';

describe('add form line', () => {
  it.each<[string, Partial<AddInputs>, string | null]>([
    ['blank text adds nothing', { text: '   ' }, null],
    ['plain text', { text: ' buy milk ' }, `2024-05-01 buy milk mod:${STAMP}`],
    [
      'everything set',
      { text: 'call mom', priority: 'A', projects: ['home'], contexts: ['phone'], due: '2024-05-03', rec: '1w', start: '2024-05-02' },
      `(A) 2024-05-01 call mom +home @phone due:2024-05-03 rec:1w t:2024-05-02 mod:${STAMP}`,
    ],
    ['a chip the text already holds as a substring is not appended', { text: 'plan +workshop', projects: ['work'] }, `2024-05-01 plan +workshop mod:${STAMP}`],
  ])('%s', (_n, f, line) => expect(addFormLine(form(f), '2024-05-01', STAMP)).toBe(line));

  it('builds the task: chips kept, typed pairs read, the form wins over a typed due date', () => {
    const a = taskFromAddForm(form({ text: 'plan +workshop due:2024-01-01 size:XL', projects: ['work'] }))!;
    expect(a.projects).toEqual(['workshop', 'work']);
    expect(a.description).toBe('plan');
    expect(a.tags).toEqual({ due: '2024-01-01', size: 'XL' });
    expect(a.creationDate).toBe(utcToday());
    expect(a.id).toMatch(/^\d{17}$/);
    const b = taskFromAddForm(form({ text: 'x due:2024-01-01', due: '2024-02-02' }))!;
    expect(b.tags.due).toBe('2024-02-02');
  });

  it.each<[string, Partial<AddInputs>, string, Partial<Task>]>([
    [
      'a chosen due date replaces every typed one',
      { text: 'план +workshop due:2099-01-01 цвет:синий size:XL due:2099-01-03', due: '2099-02-02' },
      `2024-05-01 план +workshop цвет:синий size:XL due:2099-02-02 mod:${STAMP}`,
      { description: 'план цвет:синий', tags: { size: 'XL', due: '2099-02-02' } },
    ],
    [
      'a chosen start date and recurrence replace typed ones',
      { text: 't:2099-01-01 plan rec:2d Due:x', start: '2099-02-01', rec: '1w', priority: 'A' },
      `(A) 2024-05-01 plan Due:x rec:1w t:2099-02-01 mod:${STAMP}`,
      { description: 'plan', priority: 'A', rec: '1w', threshold: '2099-02-01', tags: { Due: 'x' } },
    ],
    [
      'a key the form leaves unset stays typed',
      { text: 'plan due:2099-01-01 t:2099-01-02', rec: '1d' },
      `2024-05-01 plan due:2099-01-01 t:2099-01-02 rec:1d mod:${STAMP}`,
      { description: 'plan', rec: '1d', threshold: '2099-01-02', tags: { due: '2099-01-01' } },
    ],
  ])('%s', (_n, f, line, task) => {
    expect(addFormLine(form(f), '2024-05-01', STAMP)).toBe(line);
    expect(parseTaskLine(line, 'n')).toMatchObject(task);
  });

  it('a new task is written with its creation date', () => {
    const t = taskFromAddForm(form({ text: 'buy milk' }))!;
    expect(t.creationDateImplied).toBeUndefined();
    expect(serializeTask(t)).toMatch(new RegExp(`^${utcToday()} buy milk mod:\\S+ id:\\d{17}$`));
  });

  it('a date or priority typed at the start stays in the description; a line break becomes a blank', () => {
    expect(taskFromAddForm(form({ text: '2024-06-01 dentist' }))!.description).toBe('2024-06-01 dentist');
    const p = taskFromAddForm(form({ text: '(B) thing\nmore' }))!;
    expect(p.priority).toBeNull();
    expect(p.description).toBe('(B) thing more');
  });
});

describe('inline edit', () => {
  const task = (line: string): Task => parseTaskLine(line, 'id1');

  it('loads the inputs and keeps the other pairs', () => {
    const e = editInputsOf(task('(Z) 2024-05-01 call +a @b due:2024-05-03 size:XL rec:2x t:2024-05-02'));
    expect(e).toEqual({
      id: 'id1',
      text: 'call',
      priority: 'Z',
      projects: ['a'],
      contexts: ['b'],
      due: '2024-05-03',
      rec: '2x',
      start: '2024-05-02',
      preserved: { size: 'XL' },
    });
  });

  it('moves typed tags to chips and rebuilds the line', () => {
    const t = task('x 2024-05-04 2024-05-01 old +a size:XL');
    const e = { ...editInputsOf(t), text: ' new  words +b @ctx +a ', priority: 'B', due: '2024-06-01', rec: '1m' };
    expect(editPatch(t, e, STAMP)).toEqual({
      description: 'new words',
      raw: 'x 2024-05-04 (B) 2024-05-01 new words +a +b @ctx size:XL due:2024-06-01 rec:1m',
      priority: 'B',
      projects: ['a', 'b'],
      contexts: ['ctx'],
      tags: { size: 'XL', due: '2024-06-01' },
      rec: '1m',
      threshold: null,
      mod: STAMP,
    });
  });

  it('takes names only from words that begin with the sign', () => {
    const t = task('2024-05-01 mail');
    const e = { ...editInputsOf(t), text: 'mail me@home.com about C++ +p\t@c a+b' };
    expect(editPatch(t, e, STAMP)).toMatchObject({ description: 'mail me@home.com about C++ a+b', projects: ['p'], contexts: ['c'] });
  });

  it('an unknown priority and recurrence stay; an emptied text gives an empty description', () => {
    const t = task('(Z) 2024-05-01 call rec:5x');
    const p = editPatch(t, { ...editInputsOf(t), text: '  ' }, STAMP);
    expect(p).toMatchObject({ description: '', priority: 'Z', rec: '5x' });
  });
});

// Task dates compare with the UTC date; the calendar uses the local one.
describe('today on both sides of midnight', () => {
  const savedTz = process.env.TZ;
  afterEach(() => {
    vi.useRealTimers();
    process.env.TZ = savedTz;
  });
  const start = (d: string) => parseTaskLine(`2024-04-01 starts t:${d}`, 's');

  it.each([
    // zone, UTC instant, UTC today, local today
    ['Asia/Tokyo', '2024-05-01T16:30:00Z', '2024-05-01', '2024-05-02'],
    ['Asia/Tokyo', '2024-05-01T14:30:00Z', '2024-05-01', '2024-05-01'],
    ['America/Los_Angeles', '2024-05-02T03:00:00Z', '2024-05-02', '2024-05-01'],
    ['America/Los_Angeles', '2024-05-02T08:00:00Z', '2024-05-02', '2024-05-02'],
  ])('%s at %s', (zone, instant, utc, local) => {
    process.env.TZ = zone;
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(instant));
    expect(utcToday()).toBe(utc);
    expect(dateText(new Date())).toBe(local);
    const active = { statusFilter: 'active', filters: [], searchQuery: '', selectedDate: null, today: utcToday() };
    // A task starting on the UTC date is shown, one starting the day after is not.
    expect(filterTasks([start(utc)], active)).toHaveLength(1);
    const next = new Date(Date.parse(utc + 'T00:00:00Z') + 86400000).toISOString().slice(0, 10);
    expect(filterTasks([start(next)], active)).toHaveLength(0);
  });
});
