// A large task or notes file read without holding the page: its lines are
// read in slices of a few milliseconds (tasks then named and given their
// identities in slices too), and the page answers input, timers and the host
// between them, drawing a frame at least every FRAME_EVERY_MS. The tasks are
// those of `parseTodoFile` (and `withReadIdentities`), the notes those of
// `readNotesFile`.

import type { ReadNote, Task } from '../model';
import { readNotesFile, readNotesLines, startNotesReading } from '../model/note';
import { finishTodoReading, nameTodoTasks, readTodoLines, startTodoReading, type TodoReading } from '../model/taskReader';
import { startReadIdentities } from './identity';
import { SLICE_MS, yieldToPage } from './pageTurn';

/** Files shorter than this (in characters) are read in one go. */
export const SLICED_FROM = 256 * 1024;
/** Slices give way to a frame this often: message tasks alone would hold painting back. */
const FRAME_EVERY_MS = 50;
const LINES_PER_CHECK = 256;
const NAMES_PER_CHECK = 4096;

/**
 * The next frame (its painting) or, in a page that draws none (hidden, or a
 * window not shown yet), a short wait; true when a frame came.
 */
function nextFrame(wait = 50): Promise<boolean> {
  if (typeof requestAnimationFrame === 'undefined') return yieldToPage().then(() => false);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), wait);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(() => resolve(true), 0);
    });
  });
}

/**
 * Runs `step` (true once done) in slices of SLICE_MS, giving way between
 * them, and to a frame every FRAME_EVERY_MS while the page draws frames: a
 * frame callback kept waiting tells whether it does (a hidden page, or a
 * window not shown yet, draws none). `stop` ends that callback.
 */
function slicer(): { run: (step: (deadline: number) => boolean) => Promise<void>; stop: () => void } {
  let lastFrame = performance.now();
  let drawn = -Infinity;
  let watching = typeof requestAnimationFrame !== 'undefined';
  const watch = () => {
    drawn = performance.now();
    if (watching) requestAnimationFrame(watch);
  };
  if (watching) requestAnimationFrame(watch);
  return {
    async run(step) {
      for (;;) {
        if (step(performance.now() + SLICE_MS)) return;
        const now = performance.now();
        if (now - lastFrame >= FRAME_EVERY_MS && now - drawn < 1000) {
          await nextFrame(100);
          lastFrame = performance.now();
        } else await yieldToPage();
      }
    },
    stop: () => (watching = false),
  };
}

/**
 * The tasks of the lines read so far, as the whole file would give them
 * unless a later line takes an identifier they have (copies: the reading goes
 * on with its own).
 */
function tasksSoFar(reading: TodoReading): Task[] {
  return finishTodoReading({ ...reading, tasks: reading.tasks.map((t) => ({ ...t })) });
}

/**
 * `parseTodoFile` in slices. A large file's first slice of tasks goes to
 * `first`, if given, before the rest is read. With `identities`, the tasks
 * also get `withReadIdentities` (in slices too); `first` gets them without.
 */
export async function parseTodoFileSliced(
  content: string,
  fileKey: string,
  first?: (tasks: Task[]) => void,
  identities = false,
): Promise<Task[]> {
  const reading = startTodoReading(content, fileKey);
  if (content.length < SLICED_FROM) {
    readTodoLines(reading, Infinity);
    const tasks = finishTodoReading(reading);
    if (identities) startReadIdentities(tasks)(Infinity);
    return tasks;
  }
  const readSome = (deadline: number) => {
    let done = false;
    while (!done && performance.now() < deadline) done = readTodoLines(reading, LINES_PER_CHECK);
    return done;
  };
  if (!readSome(performance.now() + SLICE_MS) && first) {
    // The first slice of tasks is drawn before the rest is read.
    first(tasksSoFar(reading));
    await nextFrame();
  }
  const slices = slicer();
  try {
    await slices.run(readSome);
    const tasks = reading.tasks;
    let named = 0;
    await slices.run((deadline) => {
      if (named === 0 && !nameTodoTasks(reading, 0, 0)) {
        finishTodoReading(reading);
        named = tasks.length;
        return true;
      }
      while (named < tasks.length && performance.now() < deadline) {
        const to = Math.min(tasks.length, named + NAMES_PER_CHECK);
        nameTodoTasks(reading, named, to);
        named = to;
      }
      return named >= tasks.length;
    });
    if (identities) await slices.run(startReadIdentities(tasks));
    return tasks;
  } finally {
    slices.stop();
  }
}

/** `readNotesFile` in slices. */
export async function readNotesFileSliced(content: string): Promise<ReadNote[]> {
  if (content.length < SLICED_FROM) return readNotesFile(content);
  const reading = startNotesReading(content);
  const slices = slicer();
  try {
    await slices.run((deadline) => {
      while (performance.now() < deadline) if (readNotesLines(reading, LINES_PER_CHECK)) return true;
      return false;
    });
  } finally {
    slices.stop();
  }
  return reading.notes;
}
