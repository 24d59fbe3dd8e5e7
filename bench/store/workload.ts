// The workspace the store benchmarks measure: 10 task files of 10,000 tasks,
// and the median they report.

export const FILES = 10;
export const TASKS = 10_000;

export function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/** The text of task file f: dates, priorities, tags, stamps and ids on every line. */
export function fileText(f: number): string {
  const lines: string[] = [];
  for (let i = 0; i < TASKS; i++) {
    const done = i % 7 === 0 ? `x 2024-05-0${(i % 9) + 1} ` : '';
    const prio = i % 5 === 0 ? '(B) ' : '';
    lines.push(
      `${done}${prio}2024-04-${String((i % 28) + 1).padStart(2, '0')} Task ${i} of list ${f} +project${i % 13} ` +
        `@place${i % 5} due:2024-06-${String((i % 28) + 1).padStart(2, '0')} mod:2024-05-01-10:00:00 id:${f}-${i}`,
    );
  }
  return lines.join('\n');
}
