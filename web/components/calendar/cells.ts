// The calendar's pure rules: weeks from Monday, the cells of a month or a
// week, the title, the cursor's steps and the swipe decision.

import { messages } from '../../store/messages';

export type CalendarView = 'month' | 'week';

export interface CalendarCell {
  dateStr: string;
  day: number;
  today: boolean;
  hasTasks: boolean;
  outOfMonth: boolean;
  weekend: boolean;
}

export const WEEKDAYS = messages.calendar.weekdays;

const pad2 = (n: number) => String(n).padStart(2, '0');

/** A local date as YYYY-MM-DD. */
export function dateText(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** The Monday of a date's week, at 00:00 local time. */
export function weekStart(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7));
}

const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);

/** The 42 cells of the cursor's month, or the 7 of its week. */
export function calendarCells(cursor: Date, view: CalendarView, taskDates: readonly string[], now: Date = new Date()): CalendarCell[] {
  const month = view === 'month';
  const start = weekStart(month ? new Date(cursor.getFullYear(), cursor.getMonth(), 1) : cursor);
  const today = dateText(now);
  const marked = new Set(taskDates);
  const cells: CalendarCell[] = [];
  for (let i = 0; i < (month ? 42 : 7); i++) {
    const d = addDays(start, i);
    const dateStr = dateText(d);
    const outOfMonth = month && d.getMonth() !== cursor.getMonth();
    const weekendDay = d.getDay() === 0 || d.getDay() === 6;
    cells.push({
      dateStr,
      day: d.getDate(),
      today: dateStr === today,
      hasTasks: marked.has(dateStr),
      outOfMonth,
      weekend: weekendDay && !outOfMonth,
    });
  }
  return cells;
}

/** The header's title: "май 2024 г." or "29 апр. – 5 мая 2024". */
export function calendarTitle(cursor: Date, view: CalendarView): string {
  if (view === 'month') return cursor.toLocaleDateString('ru-RU', { month: 'long', year: 'numeric' });
  const first = weekStart(cursor);
  const last = addDays(first, 6);
  const short = (d: Date) => d.toLocaleDateString('ru-RU', { day: 'numeric', month: 'short' });
  return `${short(first)} – ${short(last)} ${String(last.getFullYear()).padStart(4, '0')}`;
}

/** The cursor one month or one week on (step +1) or back (step -1). */
export function stepCursor(cursor: Date, view: CalendarView, step: 1 | -1): Date {
  if (view === 'month') return new Date(cursor.getFullYear(), cursor.getMonth() + step, 1);
  return new Date(cursor.getFullYear(), cursor.getMonth(), cursor.getDate() + 7 * step, cursor.getHours(), cursor.getMinutes());
}

export type SwipeAction = 'week' | 'month' | 'next' | 'previous' | null;

/** What a touch that moved by (dx, dy) pixels does on the calendar. */
export function calendarSwipe(dx: number, dy: number): SwipeAction {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (ay > 40 && ay > 1.2 * ax) return dy < 0 ? 'week' : 'month';
  if (ax >= 50 && ax >= 1.2 * ay) return dx < 0 ? 'next' : 'previous';
  return null;
}

/** What the handle drag does when the pointer is dy pixels below its start. */
export function handleDrag(dy: number): CalendarView | null {
  if (dy > 30) return 'month';
  if (dy < -30) return 'week';
  return null;
}
