// The task line and notes file formats, for the rest of the page.
export type { Task } from './task';
export { makeModTimestamp, makeTaskId, utcToday, advanceByRecurrence } from './dates';
export { parseTaskLine, parseTodoFile } from './taskReader';
export { serializeTask, serializeTodoFile } from './taskWriter';
export { withChips } from './words';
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
