// The task line and notes file formats, for the rest of the page.
export type { Task } from './task';
export {
  makeModTimestamp,
  makeTaskId,
  utcToday,
  advanceByRecurrence,
  parseTaskLine,
  serializeTask,
  parseTodoFile,
  serializeTodoFile,
} from './task';
export type { Note, ReadNote } from './note';
export {
  parseNotesFile,
  readNotesFile,
  parseNoteBlock,
  isNoteMetaPayload,
  serializeNote,
  serializeNotes,
  createNoteFromText,
} from './note';
