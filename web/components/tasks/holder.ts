// What the user is typing in the task side's add form and inline editor.
// It lives outside the panel, so the text survives the panel being
// unmounted (a narrow window, a hidden side, the last tab closed) and
// mounted again; and the add form and the editor re-render on their own,
// without the list, while the user types.
import { useEffect, useState } from 'preact/hooks';
import { emptyAddInputs, type AddInputs, type EditInputs } from './forms';

export interface TaskInputs {
  add: AddInputs;
  edit: EditInputs | null;
}

type Listener = (inputs: TaskInputs) => void;

let inputs: TaskInputs = { add: emptyAddInputs(), edit: null };
const listeners = new Set<Listener>();

export const taskInputs = {
  get: (): TaskInputs => inputs,
  setAdd(patch: Partial<AddInputs>): void {
    inputs = { ...inputs, add: { ...inputs.add, ...patch } };
    listeners.forEach((l) => l(inputs));
  },
  setEdit(edit: EditInputs | null): void {
    inputs = { ...inputs, edit };
    listeners.forEach((l) => l(inputs));
  },
  patchEdit(patch: Partial<EditInputs>): void {
    if (inputs.edit) taskInputs.setEdit({ ...inputs.edit, ...patch });
  },
  subscribe(l: Listener): () => void {
    listeners.add(l);
    return () => listeners.delete(l);
  },
  /** Back to empty inputs (tests start from here). */
  reset(): void {
    inputs = { add: emptyAddInputs(), edit: null };
    listeners.forEach((l) => l(inputs));
  },
};

/** Binds a component to one part of the held inputs. */
export function useTaskInputs<T>(select: (i: TaskInputs) => T): T {
  const [value, setValue] = useState(() => select(inputs));
  useEffect(() => {
    const update = (i: TaskInputs) => {
      const next = select(i);
      setValue((prev) => (Object.is(prev, next) ? prev : next));
    };
    update(inputs);
    return taskInputs.subscribe(update);
    // The selectors used are fixed per component.
  }, []);
  return value;
}
