// Modification stamps, task identifiers, UTC today and the recurrence step.

export const pad2 = (n: number) => String(n).padStart(2, '0');
const pad3 = (n: number) => String(n).padStart(3, '0');
export const pad4 = (n: number) => String(n).padStart(4, '0');

/** The current local time as a modification stamp: 2024-05-02-09:10:11. */
export function makeModTimestamp(): string {
  const d = new Date();
  return (
    `${pad4(d.getFullYear())}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}` +
    `-${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`
  );
}

let lastTaskIdMs = 0;
let lastClockMs = 0;

/**
 * The current local time as 17 digits: year to milliseconds. Two calls in
 * the same millisecond would give two tasks one id, so a call that is not
 * past the previous id takes the millisecond after it, however far a burst
 * of calls runs ahead of the clock (a clock set back by more than a second
 * is followed as it is).
 */
export function makeTaskId(): string {
  const now = Date.now();
  const setBack = now < lastClockMs - 1000;
  lastClockMs = now;
  lastTaskIdMs = now <= lastTaskIdMs && !setBack ? lastTaskIdMs + 1 : now;
  const d = new Date(lastTaskIdMs);
  return (
    pad4(d.getFullYear()) +
    pad2(d.getMonth() + 1) +
    pad2(d.getDate()) +
    pad2(d.getHours()) +
    pad2(d.getMinutes()) +
    pad2(d.getSeconds()) +
    pad3(d.getMilliseconds())
  );
}

/** Today's date in UTC: 2024-05-02. */
export function utcToday(): string {
  const d = new Date();
  return `${pad4(d.getUTCFullYear())}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}


// Days since 1970-01-01 of a proleptic Gregorian date, and back.
function daysFromCivil(y: number, m: number, d: number): number {
  y -= m <= 2 ? 1 : 0;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(z: number): [number, number, number] {
  z += 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp + (mp < 10 ? 3 : -9);
  return [era * 400 + yoe + (m <= 2 ? 1 : 0), m, d];
}

const daysInMonth = (y: number, m: number) => daysFromCivil(m === 12 ? y + 1 : y, m === 12 ? 1 : m + 1, 1) - daysFromCivil(y, m, 1);

const RECURRENCE = /^(\d+)([dDwWmMyY])$/;
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * Moves a date by a recurrence interval such as 3d, 2w, 1m or 1y, on the
 * calendar alone. A day missing in the target month runs on into the next
 * (2024-01-31 plus 1m is 2024-03-02). An interval or date it cannot read,
 * or a result beyond year 9999, leaves the date unchanged.
 */
export function advanceByRecurrence(date: string, interval: string): string {
  const r = RECURRENCE.exec(interval);
  const dm = ISO_DATE.exec(date);
  if (!r || !dm) return date;
  const y = Number(dm[1]);
  const m = Number(dm[2]);
  const d = Number(dm[3]);
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return date;
  const n = Number(r[1]);
  if (n === 0) return date;
  let days: number;
  switch (r[2].toLowerCase()) {
    case 'd':
      days = daysFromCivil(y, m, d) + n;
      break;
    case 'w':
      days = daysFromCivil(y, m, d) + 7 * n;
      break;
    default: {
      const months = y * 12 + (m - 1) + (r[2].toLowerCase() === 'm' ? n : 12 * n);
      if (!Number.isSafeInteger(months)) return date;
      days = daysFromCivil(Math.floor(months / 12), (months % 12) + 1, 1) + d - 1;
    }
  }
  if (!Number.isSafeInteger(days)) return date;
  const [ny, nm, nd] = civilFromDays(days);
  if (ny > 9999) return date;
  return `${pad4(ny)}-${pad2(nm)}-${pad2(nd)}`;
}
