// Lists being read from their file. A large task file shows its first tasks
// while the rest is read; until its whole list is in the store, nothing may
// write that list anywhere: file writes and file syncing wait for the read,
// and the workspace file is written with the list as it was before the read.

import type { StoreCore } from './core';
import { readTabFileSliced } from './formats';
import { joinTasks } from './identity';
import { listOf, withList } from './lists';
import type { AppState, Note, Task, TabType } from './types';

type List = Task[] | Note[];

interface Reading {
  /** What the state held under the key before its first tasks were shown. */
  before: List | undefined;
  done: Promise<void>;
  end: () => void;
}

export interface Readings {
  /** Whether the list under the key may hold only the first tasks of its file. */
  isReading(kind: TabType, key: string): boolean;
  /** Resolves once no read of the list under the key is under way. */
  whenRead(kind: TabType, key: string): Promise<void>;
  /**
   * Marks a list as being read, `before` being what the state holds under the
   * key now; returns the function that ends the mark (call it once the whole
   * list is stored).
   */
  beginReading(kind: TabType, key: string, before: List | undefined): () => void;
  /** The state a workspace write is made from: every list being read as it was before its read. */
  savable(s: AppState): AppState;
}

export function createReadings(): Readings {
  const readings = new Map<string, Reading>();
  const slot = (kind: TabType, key: string) => kind + '\n' + key;

  return {
    isReading: (kind, key) => readings.has(slot(kind, key)),
    whenRead: async (kind, key) => {
      for (let r = readings.get(slot(kind, key)); r; r = readings.get(slot(kind, key))) await r.done;
    },
    beginReading(kind, key, before) {
      const k = slot(kind, key);
      let end = () => {};
      const done = new Promise<void>((resolve) => (end = resolve));
      const reading: Reading = { before, done, end };
      readings.set(k, reading);
      return () => {
        if (readings.get(k) === reading) readings.delete(k);
        reading.end();
      };
    },
    savable(s) {
      if (readings.size === 0) return s;
      let tasks = s.tasks;
      let notes = s.notes;
      for (const [k, r] of readings) {
        const kind = k.slice(0, k.indexOf('\n')) as TabType;
        const key = k.slice(kind.length + 1);
        const lists: Record<string, List> = kind === 'todo' ? tasks : notes;
        if (lists[key] === r.before) continue;
        const out: Record<string, List> = { ...lists };
        if (r.before === undefined) delete out[key];
        else out[key] = r.before;
        if (kind === 'todo') tasks = out as AppState['tasks'];
        else notes = out as AppState['notes'];
      }
      return tasks === s.tasks && notes === s.notes ? s : { ...s, tasks, notes };
    },
  };
}

/**
 * The whole list of a file whose first tasks were shown as `first`, with what
 * the user did to those meanwhile (`now`, the list the store holds): the file's
 * first tasks are `first` in place, so `now` takes their place before the rest
 * of the file, each task at its new place in file order. Where an identifier of
 * `now` is also one of the rest (a read that gave the first tasks other
 * identifiers), `join` decides instead.
 */
export function withFirstEdits(
  first: readonly Task[],
  now: readonly Task[],
  whole: readonly Task[],
  join: (base: readonly Task[], held: readonly Task[], file: readonly Task[]) => Task[],
): Task[] {
  if (now === first) return whole as Task[];
  const rest = whole.slice(first.length);
  const ids = new Set(now.map((t) => t.id));
  if (rest.some((t) => ids.has(t.id))) return join(first, now, whole);
  const list = [...now, ...rest];
  for (let i = 0; i < list.length; i++) if (list[i].fileOrder !== i) list[i] = { ...list[i], fileOrder: i };
  return list;
}

export interface ReadShown {
  /** The file's whole list, as `readTabFileSliced` gives it. */
  list: Task[] | Note[];
  /** The first tasks that were shown under the key while the rest was read, or null. */
  first: Task[] | null;
  /** Ends the reading mark: called once the whole list is stored. */
  end: () => void;
}

/**
 * Reads an open file's text. While a large task file is read, its first tasks
 * are shown under the key, if the state still holds `shown` there and that is
 * empty (a new tab's list, or none), and the list is marked as being read
 * until the caller has stored the whole list and called `end`.
 */
export async function readShowingFirst(
  core: StoreCore,
  kind: TabType,
  key: string,
  content: string,
  held: readonly (Task | Note)[] | undefined,
  shown: List | undefined,
): Promise<ReadShown> {
  let first: Task[] | null = null;
  let end = () => {};
  try {
    const list = await readTabFileSliced(kind, content, key, held, (tasks) => {
      const s = core.get();
      if (listOf(s, kind, key) !== shown || (shown !== undefined && shown.length > 0)) return;
      end = core.beginReading(kind, key, shown);
      first = tasks;
      // The workspace file keeps the list as it was before the read.
      core.quietly(() => core.set(withList(s, kind, key, tasks)));
    });
    return { list, first, end };
  } catch (err) {
    end();
    throw err;
  }
}

/** The whole list to store after `readShowingFirst` showed first tasks (see `withFirstEdits`). */
export function wholeAfterFirst(core: StoreCore, key: string, first: Task[], whole: Task[]): Task[] {
  const now = (core.get().tasks[key] as Task[] | undefined) ?? first;
  return withFirstEdits(first, now, whole, (base, held, file) => joinTasks(base, held, file).list);
}
