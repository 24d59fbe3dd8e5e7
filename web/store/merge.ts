// The merge of one task list with its file in sync mode: tasks are matched by
// identifier and the newer modification stamp wins; tombstones travel in the
// file so other devices learn of deletions.

import type { Task } from './types';

export interface MergedLists {
  /** What the file will hold, tombstones included. */
  write: Task[];
  /** What the store will hold; it may still hold tombstones. */
  hold: Task[];
}

const stamp = (t: Task) => t.mod ?? '';

/**
 * Whether `b` is the held copy to merge with when the held list holds two
 * tasks with one id (a move away and back before a run leaves a tombstone and
 * a live copy): the greater stamp, and on equal stamps a live task over a
 * tombstone; otherwise the later one.
 */
function prefer(a: Task, b: Task): boolean {
  const sa = stamp(a);
  const sb = stamp(b);
  if (sa !== sb) return sb > sa;
  if (a.del !== b.del) return !b.del;
  return true;
}

const order = (t: Task) => (t.fileOrder === undefined ? -1 : t.fileOrder);

function byFileOrder(list: Task[]): Task[] {
  // Array.prototype.sort is stable.
  return list.sort((a, b) => order(a) - order(b));
}

/** Merges the held list with the list read from the file. */
export function mergeTaskLists(held: readonly Task[], file: readonly Task[]): MergedLists {
  const twins = new Map<string, Task>();
  for (const t of held) {
    const seen = twins.get(t.id);
    if (seen === undefined || prefer(seen, t)) twins.set(t.id, t);
  }
  const inFile = new Set<string>();
  for (const f of file) inFile.add(f.id);

  const write: Task[] = [];
  const hold: Task[] = [];
  for (const t of held) {
    // Of two held copies of one id only the one indexed goes on.
    if (!inFile.has(t.id) && twins.get(t.id) === t) {
      write.push(t);
      hold.push(t);
    }
  }
  for (const f of file) {
    const twin = twins.get(f.id);
    if (twin === undefined) {
      write.push(f);
      if (!f.del) hold.push(f);
      continue;
    }
    const version = twin.fileOrder !== undefined && twin.fileOrder !== f.fileOrder ? { ...f, fileOrder: twin.fileOrder } : f;
    const ht = stamp(twin);
    const ft = stamp(f);
    if (ht > ft) {
      write.push(twin);
      hold.push(twin);
    } else if (ft > ht) {
      write.push(version);
      if (!version.del) hold.push(version);
    } else if (twin.del && !f.del) {
      write.push(version);
      hold.push(version);
    } else {
      write.push(twin);
      hold.push(twin);
    }
  }
  return { write: byFileOrder(write), hold: byFileOrder(hold) };
}
