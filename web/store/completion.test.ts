import { parseTaskLine, serializeTask } from '../model';
import { completionToggle, recurrenceCopy } from './completion';

const STAMP = '2024-05-01-09:10:11';

describe('completion toggle', () => {
  it.each<[string, string, boolean, object, object | null]>([
    ['an open task is completed today', '2024-04-01 read', false, { completed: true, completionDate: '2024-05-01', mod: STAMP }, null],
    [
      'an open recurring task is completed and leaves its next copy',
      '2024-04-01 water due:2024-04-10 rec:1w',
      false,
      { completed: true, completionDate: '2024-05-01', mod: STAMP },
      { id: 'new', completed: false, creationDate: '2024-05-01', tags: { due: '2024-05-08' } },
    ],
    [
      'a completed recurring task is reopened without a copy',
      'x 2024-04-20 2024-04-01 water due:2024-04-10 rec:1w',
      true,
      { completed: false, completionDate: null, mod: STAMP },
      null,
    ],
  ])('%s', (_n, line, completed, patch, copy) => {
    const t = parseTaskLine(line, 'old');
    expect(t.completed).toBe(completed);
    const newId = vi.fn(() => 'new');
    const change = completionToggle(t, '2024-05-01', STAMP, newId);
    expect(change.patch).toEqual(patch);
    if (copy === null) expect(change.copy).toBeNull();
    else expect(change.copy).toMatchObject(copy);
    // An id is taken only for a copy: ids are made from the clock, one after another.
    expect(newId).toHaveBeenCalledTimes(copy === null ? 0 : 1);
  });
});

describe('recurrence copy', () => {
  it('steps the due date from today and drops the start date', () => {
    const t = parseTaskLine('(A) 2024-04-01 water +garden @home due:2024-04-10 size:L rec:1w t:2024-04-09', 'old');
    const copy = recurrenceCopy(t, '2024-05-01', STAMP, 'new');
    expect(copy).toMatchObject({
      id: 'new',
      completed: false,
      completionDate: null,
      creationDate: '2024-05-01',
      threshold: null,
      priority: 'A',
      rec: '1w',
      projects: ['garden'],
      tags: { due: '2024-05-08', size: 'L' },
      raw: `2024-05-01 water +garden @home size:L rec:1w due:2024-05-08 mod:${STAMP}`,
    });
  });

  it('a task read without a creation date gives a copy written with its own', () => {
    const t = parseTaskLine('stretch rec:1w', 'old');
    expect(t.creationDateImplied).toBe(true);
    const copy = recurrenceCopy(t, '2024-05-01', STAMP, 'n');
    expect(copy.creationDateImplied).toBeUndefined();
    expect(serializeTask(copy)).toBe(`2024-05-01 stretch rec:1w mod:${STAMP} id:n`);
    expect(serializeTask({ ...t, completed: true, completionDate: '2024-05-01' })).toBe('x 2024-05-01 stretch rec:1w id:old');
  });

  it('a task without a due date gives a copy without one; an unreadable step leaves today', () => {
    const t = parseTaskLine('2024-04-01 stretch rec:1w', 'old');
    expect(recurrenceCopy(t, '2024-05-01', STAMP, 'n').tags).toEqual({});
    const odd = parseTaskLine('2024-04-01 odd rec:often due:2024-01-01', 'old');
    expect(recurrenceCopy(odd, '2024-05-01', STAMP, 'n').tags.due).toBe('2024-05-01');
  });
});

