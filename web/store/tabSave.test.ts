import { serializeNotes, serializeTodoFile } from '../model';
import { tabFileText } from './tabSave';
import { task } from './test/util';
import type { Note, Task } from './types';

const liveTask = task('a id:1');
const deadTask: Task = { ...task('b id:2'), del: true };

describe('file text of a tab', () => {
  it('leaves task tombstones out unless told, and keeps note tombstones always', () => {
    expect(tabFileText('todo', [liveTask, deadTask], false)).toBe(serializeTodoFile([liveTask]));
    expect(tabFileText('todo', [liveTask, deadTask], true)).toBe(serializeTodoFile([liveTask, deadTask]));
    const notes = [{ id: 'n', timestamp: '2024-01-01', content: 'x', projects: [], contexts: [], tags: {}, mod: '', del: true, raw: '' }] as Note[];
    expect(tabFileText('notes', notes, false)).toBe(serializeNotes(notes));
    expect(tabFileText('notes', undefined, false)).toBe('');
  });
});
