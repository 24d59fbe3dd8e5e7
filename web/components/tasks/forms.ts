// The records the task panel's forms build: a new task from the add form
// and the patch of an inline edit.
import { makeModTimestamp, makeTaskId, parseTaskLine, utcToday, withChips } from '../../model';
import type { Task } from '../../store';
import { messages } from '../../store/messages';

export const PRIORITY_CHOICES: ReadonlyArray<readonly [string, string]> = [
  ['', messages.tasks.noPriority],
  ['A', 'A'],
  ['B', 'B'],
  ['C', 'C'],
  ['D', 'D'],
];

export const RECURRENCE_CHOICES: ReadonlyArray<readonly [string, string]> = [
  ['', messages.tasks.noRecurrence],
  ['1d', messages.tasks.every1d],
  ['2d', messages.tasks.every2d],
  ['3d', messages.tasks.every3d],
  ['1w', messages.tasks.every1w],
  ['2w', messages.tasks.every2w],
  ['1m', messages.tasks.every1m],
  ['3m', messages.tasks.every3m],
  ['1y', messages.tasks.every1y],
];

/** Inputs of the add form. */
export interface AddInputs {
  text: string;
  optionsOpen: boolean;
  projects: string[];
  contexts: string[];
  priority: string;
  start: string;
  due: string;
  rec: string;
}

export function emptyAddInputs(): AddInputs {
  return { text: '', optionsOpen: false, projects: [], contexts: [], priority: '', start: '', due: '', rec: '' };
}

/** Inputs of the inline editor of one task. */
export interface EditInputs {
  id: string;
  text: string;
  priority: string;
  projects: string[];
  contexts: string[];
  due: string;
  rec: string;
  start: string;
  /** The task's own key:value pairs, kept as they are. */
  preserved: Record<string, string>;
}

const OWN_KEYS = ['due', 'rec', 't', 'mod', 'del'];

function preservedPairs(tags: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(tags)) if (!OWN_KEYS.includes(k)) out[k] = v;
  return out;
}

const union = (first: readonly string[], more: readonly string[]) => [...first, ...more.filter((n) => !first.includes(n))];

// Typed key:value words of each key the form sets; the form's own value
// replaces them.
const TYPED_DUE = /(?:^|\s+)due:\S+/g;
const TYPED_REC = /(?:^|\s+)rec:\S+/g;
const TYPED_START = /(?:^|\s+)t:\S+/g;

/** The line the add form writes for its inputs, or null for a blank text. */
export function addFormLine(f: AddInputs, today: string, stamp: string): string | null {
  let text = f.text.trim();
  if (text === '') return null;
  if (f.due) text = text.replace(TYPED_DUE, '');
  if (f.rec) text = text.replace(TYPED_REC, '');
  if (f.start) text = text.replace(TYPED_START, '');
  text = text.trim();
  const pairs: string[] = [];
  if (f.due) pairs.push('due:' + f.due);
  if (f.rec) pairs.push('rec:' + f.rec);
  if (f.start) pairs.push('t:' + f.start);
  pairs.push('mod:' + stamp);
  const head = f.priority ? `(${f.priority}) ` : '';
  return `${head}${today} ${withChips(text, f.projects, f.contexts)} ${pairs.join(' ')}`;
}

/** The task the add form adds, or null when its text is blank. */
export function taskFromAddForm(f: AddInputs): Task | null {
  const line = addFormLine(f, utcToday(), makeModTimestamp());
  if (line === null) return null;
  const parsed = parseTaskLine(line, makeTaskId());
  return {
    ...parsed,
    projects: union(parsed.projects, f.projects),
    contexts: union(parsed.contexts, f.contexts),
    mod: makeModTimestamp(),
    raw: line,
  };
}

/** The editor's inputs loaded from a task. */
export function editInputsOf(task: Task): EditInputs {
  return {
    id: task.id,
    text: task.description,
    priority: task.priority ?? '',
    projects: [...task.projects],
    contexts: [...task.contexts],
    due: task.tags.due ?? '',
    rec: task.rec ?? '',
    start: task.threshold ?? '',
    preserved: preservedPairs(task.tags),
  };
}

// Project and context words as the line reader finds them: a word that
// begins with the sign (a sign inside a word is text).
const PROJECT_WORD = /(^|\s)\+(\S+)/g;
const CONTEXT_WORD = /(^|\s)@(\S+)/g;

function distinctNames(text: string, pattern: RegExp): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(pattern)) if (!names.includes(m[2])) names.push(m[2]);
  return names;
}

/** The patch an inline edit saves onto its task. */
export function editPatch(task: Task, e: EditInputs, stamp: string): Partial<Task> {
  const text = e.text.trim();
  const description = text.replace(PROJECT_WORD, '$1').replace(CONTEXT_WORD, '$1').replace(/\s+/g, ' ').trim();
  const projects = union(e.projects, distinctNames(text, PROJECT_WORD));
  const contexts = union(e.contexts, distinctNames(text, CONTEXT_WORD));
  const tags: Record<string, string> = { ...e.preserved };
  if (e.due) tags.due = e.due;
  const priority = e.priority || null;

  let raw = withChips(description, projects, contexts);
  if (task.creationDate) raw = `${task.creationDate} ${raw}`;
  if (priority) raw = `(${priority}) ${raw}`;
  if (task.completed && task.completionDate) raw = `x ${task.completionDate} ${raw}`;
  const pairs = Object.entries(e.preserved).map(([k, v]) => `${k}:${v}`);
  if (e.due) pairs.push('due:' + e.due);
  if (e.rec) pairs.push('rec:' + e.rec);
  if (e.start) pairs.push('t:' + e.start);
  if (pairs.length > 0) raw += ' ' + pairs.join(' ');

  return {
    description,
    raw,
    priority,
    projects,
    contexts,
    tags,
    rec: e.rec || null,
    threshold: e.start || null,
    mod: stamp,
  };
}
