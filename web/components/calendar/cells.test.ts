import { calendarCells, calendarSwipe, calendarTitle, dateText, handleDrag, stepCursor, weekStart } from './cells';

const d = (y: number, m: number, day: number, h = 12) => new Date(y, m - 1, day, h);

describe('calendar cells', () => {
  it.each([
    ['a month starting on Monday starts on its 1st', d(2024, 4, 10), '2024-04-01'],
    ['a month starting on Sunday starts six days earlier', d(2024, 9, 20), '2024-08-26'],
    ['February 2021 (28 days from a Monday)', d(2021, 2, 14), '2021-02-01'],
  ])('%s', (_n, cursor, first) => {
    const cells = calendarCells(cursor, 'month', []);
    expect(cells).toHaveLength(42);
    expect(cells[0].dateStr).toBe(first);
  });

  it('February 2021: the last 14 cells are March, out of month and never weekend', () => {
    const cells = calendarCells(d(2021, 2, 14), 'month', ['2021-02-06', '2021-03-07']);
    const march = cells.slice(28);
    expect(march.every((c) => c.outOfMonth && !c.weekend)).toBe(true);
    expect(march[0].dateStr).toBe('2021-03-01');
    expect(cells[5]).toMatchObject({ dateStr: '2021-02-06', day: 6, weekend: true, hasTasks: true, outOfMonth: false });
    expect(march[6]).toMatchObject({ dateStr: '2021-03-07', hasTasks: true, weekend: false });
  });

  it('the week of a Sunday runs from the Monday six days before; no cell is out of month', () => {
    const cells = calendarCells(d(2024, 6, 2), 'week', [], d(2024, 5, 30));
    expect(cells.map((c) => c.dateStr)).toEqual(['2024-05-27', '2024-05-28', '2024-05-29', '2024-05-30', '2024-05-31', '2024-06-01', '2024-06-02']);
    expect(cells.map((c) => c.today)).toEqual([false, false, false, true, false, false, false]);
    expect(cells.filter((c) => c.weekend).map((c) => c.day)).toEqual([1, 2]);
    expect(cells.some((c) => c.outOfMonth)).toBe(false);
  });

  it('weekStart is the Monday at midnight', () => {
    const m = weekStart(d(2024, 5, 5, 23));
    expect([dateText(m), m.getHours(), m.getMinutes()]).toEqual(['2024-04-29', 0, 0]);
  });

  it('titles in Russian', () => {
    expect(calendarTitle(d(2024, 5, 15), 'month')).toBe('май 2024 г.');
    expect(calendarTitle(d(2024, 5, 1), 'week')).toBe('29 апр. – 5 мая 2024');
    expect(calendarTitle(d(2024, 12, 31), 'week')).toBe('30 дек. – 5 янв. 2025');
  });

  it.each([
    [d(2024, 1, 31), 'month', 1, '2024-02-01'],
    [d(2024, 1, 31), 'month', -1, '2023-12-01'],
    [d(2024, 5, 30), 'week', 1, '2024-06-06'],
    [d(2024, 5, 3), 'week', -1, '2024-04-26'],
  ] as const)('stepping %s by %s %s', (cursor, view, step, expected) =>
    expect(dateText(stepCursor(cursor, view, step))).toBe(expected),
  );
});

describe('calendar gestures', () => {
  it.each([
    [0, -41, 'week'],
    [0, 41, 'month'],
    [0, 40, null],
    [-50, 10, 'next'],
    [50, 10, 'previous'],
    [49, 0, null],
    [40, 45, null],
    [-60, 49, 'next'],
    [60, 51, null],
  ])('swipe dx %s dy %s', (dx, dy, action) => expect(calendarSwipe(dx, dy)).toBe(action));

  it.each([
    [30, null],
    [31, 'month'],
    [-30, null],
    [-31, 'week'],
  ])('handle moved %s px', (dy, view) => expect(handleDrag(dy)).toBe(view));
});
