// A large task file read without holding the page: its lines are read in
// slices of a few milliseconds, and the page answers input, timers and the
// host between them. The tasks are those of `parseTodoFile`.

import type { Task } from '../model';
import { finishTodoReading, readTodoLines, startTodoReading, type TodoReading } from '../model/taskReader';

/** Files shorter than this (in characters) are read in one go. */
export const SLICED_FROM = 256 * 1024;
/** How long one slice may hold the page. */
export const SLICE_MS = 10;
const LINES_PER_CHECK = 256;

// A message task rather than a timer: nested timers are held back to 4 ms.
function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The next frame (its painting) or, in a page that draws none (hidden), a short wait. */
function nextFrame(): Promise<void> {
  if (typeof requestAnimationFrame === 'undefined') return yieldToPage();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 50);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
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
 * `first`, if given, before the rest is read.
 */
export async function parseTodoFileSliced(
  content: string,
  fileKey: string,
  first?: (tasks: Task[]) => void,
): Promise<Task[]> {
  const reading = startTodoReading(content, fileKey);
  if (content.length < SLICED_FROM) readTodoLines(reading, Infinity);
  else {
    for (let slice = 0; ; slice++) {
      const t0 = performance.now();
      let done = false;
      while (!done && performance.now() - t0 < SLICE_MS) done = readTodoLines(reading, LINES_PER_CHECK);
      if (done) break;
      if (slice === 0 && first) {
        first(tasksSoFar(reading));
        // They are drawn before the rest is read.
        await nextFrame();
      } else await yieldToPage();
    }
  }
  return finishTodoReading(reading);
}
