// The completion of a task: checking it off stamps the day it was done, and
// a recurring task leaves an open copy for its next turn; checking it again
// reopens it.

import { advanceByRecurrence, makeModTimestamp, makeTaskId, utcToday, withChips } from '../model';
import type { Task } from './types';

/** The open copy a completed recurring task leaves, made from the task as it was. */
export function recurrenceCopy(task: Task, today: string, stamp: string, id: string): Task {
  const rec = task.rec ?? '';
  const next = advanceByRecurrence(today, rec);
  const tags: Record<string, string> = {};
  for (const [k, v] of Object.entries(task.tags)) if (k !== 't' && k !== 'del') tags[k] = v;
  if ('due' in tags) tags.due = next;
  const words = Object.entries(tags)
    .filter(([k]) => k !== 'rec' && k !== 'due')
    .map(([k, v]) => `${k}:${v}`);
  words.push('rec:' + rec);
  if ('due' in tags) words.push('due:' + next);
  words.push('mod:' + stamp);
  const raw = `${today} ${withChips(task.description, task.projects, task.contexts)} ${words.join(' ')}`.trim();
  const copy: Task = {
    ...task,
    id,
    completed: false,
    completionDate: null,
    creationDate: today,
    threshold: null,
    mod: stamp,
    tags,
    raw,
  };
  // The copy is made here: its creation date is its own and is written.
  delete copy.creationDateImplied;
  return copy;
}

/**
 * What a click on a task's check box changes: the task's patch and, when a
 * recurring task is completed, the copy to add. `newId` is asked only for a
 * copy.
 */
export function completionToggle(
  task: Task,
  today: string,
  stamp: string,
  newId: () => string,
): { patch: Partial<Task>; copy: Task | null } {
  if (task.completed) return { patch: { completed: false, completionDate: null, mod: stamp }, copy: null };
  return {
    patch: { completed: true, completionDate: today, mod: stamp },
    copy: task.rec ? recurrenceCopy(task, today, stamp, newId()) : null,
  };
}

interface TaskWrites {
  updateTask(key: string, id: string, patch: Partial<Task>): void;
  addTask(key: string, task: Task): void;
}

export function createCompletionActions(records: TaskWrites) {
  return {
    /** Completes or reopens a task of the list under the key; a completed recurring task adds its next copy first. */
    toggleTaskComplete(key: string, task: Task): void {
      const { patch, copy } = completionToggle(task, utcToday(), makeModTimestamp(), makeTaskId);
      records.updateTask(key, task.id, patch);
      if (copy) records.addTask(key, copy);
    },
  };
}
