import { fireEvent, render, screen } from '@testing-library/preact';
import { CalendarPanel } from './CalendarPanel';

function setup(props: Partial<Parameters<typeof CalendarPanel>[0]> = {}) {
  const calls = { select: [] as string[], view: [] as string[], close: 0 };
  const view = render(
    <CalendarPanel
      view="month"
      taskDates={[]}
      selectedDate={null}
      onSelect={(d) => calls.select.push(d)}
      onViewChange={(v) => calls.view.push(v)}
      onClose={() => calls.close++}
      {...props}
    />,
  );
  return { calls, view };
}
const title = () => document.querySelector('.cal-title')!.textContent;
const cells = () => document.querySelectorAll('.cal-cell');

describe('CalendarPanel', () => {
  const savedTz = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = 'Asia/Tokyo';
    vi.useFakeTimers({ toFake: ['Date'] });
    // 00:30 on 1 June in Tokyo is still 31 May in UTC.
    vi.setSystemTime(new Date('2024-05-31T15:30:00Z'));
  });
  afterEach(() => {
    vi.useRealTimers();
    process.env.TZ = savedTz;
  });

  it('starts on the month of today whatever day is selected, and browses months', () => {
    const { calls } = setup({ selectedDate: '2024-02-10', taskDates: ['2024-06-03'] });
    expect(title()).toBe('июнь 2024 г.');
    expect(cells()).toHaveLength(42);
    expect(Array.from(document.querySelectorAll('.cal-dow')).map((e) => e.textContent)).toEqual(['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс']);
    expect(document.querySelector('.cal-cell.today')!.getAttribute('data-date')).toBe('2024-06-01');
    expect(document.querySelector('.cal-cell.has-tasks .cal-dot')).not.toBeNull();
    fireEvent.click(screen.getByTitle('Назад'));
    expect(title()).toBe('май 2024 г.');
    expect(document.querySelector('.cal-grid')!.className).toBe('cal-grid slide-left');
    fireEvent.animationEnd(document.querySelector('.cal-grid')!);
    expect(document.querySelector('.cal-grid')!.className).toBe('cal-grid');
    fireEvent.click(screen.getByTitle('Вперёд'));
    fireEvent.click(screen.getByTitle('Вперёд'));
    expect(title()).toBe('июль 2024 г.');
    // A grey day of another month is selected without moving the month.
    const grey = document.querySelector('.cal-cell.out')!;
    fireEvent.click(grey);
    fireEvent.keyDown(document.querySelector('.cal-cell[data-date="2024-07-10"]')!, { key: 'Enter' });
    expect(calls.select).toEqual([grey.getAttribute('data-date'), '2024-07-10']);
    expect(title()).toBe('июль 2024 г.');
  });

  it('"Сегодня" in the week view shows this week and selects the local date', () => {
    const { calls } = setup({ view: 'week' });
    fireEvent.click(screen.getByTitle('Вперёд'));
    expect(title()).toBe('3 июн. – 9 июн. 2024');
    fireEvent.click(screen.getByText('Сегодня'));
    expect(title()).toBe('27 мая – 2 июн. 2024');
    expect(calls.select).toEqual(['2024-06-01']);
    expect(cells()).toHaveLength(7);
    expect(document.querySelector('.cal-grid')!.classList.contains('week')).toBe(true);
  });

  it('view buttons, swipes and close call back; the handle switches once per drag', () => {
    const { calls } = setup({ view: 'week' });
    expect(screen.getByText('Неделя').className).toBe('active');
    fireEvent.click(screen.getByText('Месяц'));
    fireEvent.click(screen.getByTitle('Скрыть календарь'));
    const panel = document.querySelector('.calendar-panel')!;
    const swipe = (x0: number, y0: number, x1: number, y1: number) => {
      fireEvent.touchStart(panel, { touches: [{ clientX: x0, clientY: y0 }] });
      fireEvent.touchEnd(panel, { changedTouches: [{ clientX: x1, clientY: y1 }] });
    };
    swipe(100, 100, 100, 50);
    swipe(100, 100, 140, 145);
    swipe(100, 100, 40, 110);
    expect(title()).toBe('3 июн. – 9 июн. 2024');
    const handle = screen.getByTitle('Тяните вверх/вниз: неделя / месяц');
    fireEvent.mouseDown(handle, { button: 0, clientY: 200 });
    expect(document.body.style.userSelect).toBe('none');
    fireEvent.mouseMove(window, { clientY: 240 });
    fireEvent.mouseMove(window, { clientY: 300 });
    fireEvent.mouseMove(window, { clientY: 100 });
    fireEvent.mouseUp(window);
    expect(document.body.style.userSelect).toBe('');
    expect(calls.view).toEqual(['month', 'week', 'month']);
    expect(calls.close).toBe(1);
  });
});
