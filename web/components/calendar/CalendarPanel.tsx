// A compact month or week calendar above the task list. It owns only its
// browsing position; the selected day and the view come from its props.
import { useEffect, useRef, useState } from 'preact/hooks';
import { SvgIcon } from '../frame/SvgIcon';
import { WEEKDAYS, calendarCells, calendarSwipe, calendarTitle, dateText, handleDrag, stepCursor, type CalendarView } from './cells';
import { messages } from '../../store/messages';
import './CalendarPanel.css';

export interface CalendarPanelProps {
  fontSize?: number;
  view: CalendarView;
  taskDates: readonly string[];
  selectedDate: string | null;
  onSelect: (date: string) => void;
  onViewChange: (view: CalendarView) => void;
  onClose: () => void;
}

type Slide = '' | 'slide-left' | 'slide-right';

export function CalendarPanel({ fontSize = 13, view, taskDates, selectedDate, onSelect, onViewChange, onClose }: CalendarPanelProps) {
  const [cursor, setCursor] = useState(() => new Date());
  const [slide, setSlide] = useState<Slide>('');
  const touchStart = useRef<{ x: number; y: number } | null>(null);
  const stopDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDrag.current?.(), []);

  const browse = (step: 1 | -1) => {
    setCursor((c) => stepCursor(c, view, step));
    setSlide(step === 1 ? 'slide-right' : 'slide-left');
  };
  const goToday = () => {
    const now = new Date();
    setCursor(now);
    onSelect(dateText(now));
  };

  const onTouchStart = (e: TouchEvent) => {
    const t = e.touches[0];
    touchStart.current = t ? { x: t.clientX, y: t.clientY } : null;
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touchStart.current;
    const t = e.changedTouches[0];
    touchStart.current = null;
    if (!start || !t) return;
    const action = calendarSwipe(t.clientX - start.x, t.clientY - start.y);
    if (action === 'week' || action === 'month') onViewChange(action);
    else if (action === 'next') browse(1);
    else if (action === 'previous') browse(-1);
  };

  const onHandleDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startY = e.clientY;
    let done = false;
    document.body.style.userSelect = 'none';
    const move = (ev: MouseEvent) => {
      if (done) return;
      const next = handleDrag(ev.clientY - startY);
      if (next) {
        done = true;
        onViewChange(next);
      }
    };
    const stop = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', stop);
      document.body.style.userSelect = '';
      stopDrag.current = null;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', stop);
    stopDrag.current = stop;
  };

  const cells = calendarCells(cursor, view, taskDates);
  return (
    <div class="calendar-panel" style={{ '--cal-font': `${fontSize}px` }} onTouchStart={onTouchStart} onTouchEnd={onTouchEnd}>
      <div class="cal-header">
        <button type="button" class="cal-nav" title={messages.calendar.back} onClick={() => browse(-1)}>
          <SvgIcon name="chevronLeft" size={16} />
        </button>
        <span class="cal-title">{calendarTitle(cursor, view)}</span>
        <button type="button" class="cal-nav" title={messages.calendar.forward} onClick={() => browse(1)}>
          <SvgIcon name="chevronRight" size={16} />
        </button>
        <button type="button" class="cal-today" onClick={goToday}>
          {messages.calendar.today}
        </button>
        <div class="cal-view-toggle">
          <button type="button" class={view === 'month' ? 'active' : ''} onClick={() => onViewChange('month')}>
            {messages.calendar.month}
          </button>
          <button type="button" class={view === 'week' ? 'active' : ''} onClick={() => onViewChange('week')}>
            {messages.calendar.week}
          </button>
        </div>
        <button type="button" class="cal-close" title={messages.calendar.hide} onClick={onClose}>
          <SvgIcon name="x" size={14} />
        </button>
      </div>
      <div
        class={`cal-grid${slide ? ' ' + slide : ''}${view === 'week' ? ' week' : ''}`}
        onAnimationEnd={() => setSlide('')}
      >
        {WEEKDAYS.map((d) => (
          <div class="cal-dow" key={d}>
            {d}
          </div>
        ))}
        {cells.map((c) => (
          <div
            key={c.dateStr}
            role="button"
            tabIndex={0}
            class={
              'cal-cell' +
              (c.today ? ' today' : '') +
              (c.dateStr === selectedDate ? ' selected' : '') +
              (c.hasTasks ? ' has-tasks' : '') +
              (c.outOfMonth ? ' out' : '') +
              (c.weekend ? ' weekend' : '')
            }
            data-date={c.dateStr}
            onClick={() => onSelect(c.dateStr)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') onSelect(c.dateStr);
            }}
          >
            <span class="cal-day">{c.day}</span>
            {c.hasTasks && <span class="cal-dot" />}
          </div>
        ))}
      </div>
      <div class="cal-handle" title={messages.calendar.handle} onMouseDown={onHandleDown} />
    </div>
  );
}
