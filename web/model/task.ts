// The todo.txt task record. Reading and writing lines: taskReader.ts and
// taskWriter.ts; stamps, identifiers and the recurrence step: dates.ts.

export interface Task {
  id: string;
  raw: string;
  completed: boolean;
  priority: string | null;
  completionDate: string | null;
  creationDate: string | null;
  description: string;
  /** Read-only: a task read without projects shares one frozen empty list; copy to change. */
  projects: readonly string[];
  contexts: readonly string[];
  tags: Readonly<Record<string, string>>;
  rec: string | null;
  threshold: string | null;
  mod: string | null;
  del: boolean;
  fileOrder?: number;
  /**
   * Set when the line had no creation date and `creationDate` is the date
   * the reader gave it (today): the task shows that date, but its line is
   * written without one, as it was read. Absent otherwise.
   */
  creationDateImplied?: true;
}
