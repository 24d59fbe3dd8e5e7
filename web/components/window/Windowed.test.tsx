import { fireEvent, render, waitFor } from '@testing-library/preact';
import { useRef } from 'preact/hooks';
import { Windowed } from './Windowed';

// happy-dom lays nothing out: rows measure 0 (kept at the estimate) and the
// list takes the window's height, so the window is the rows of one screen.
interface Item {
  id: string;
}
const items = Array.from({ length: 1000 }, (_, i) => ({ id: 'r' + i }));
const keyOf = (i: Item) => i.id;

function List({ pinned = [] as string[], list = items }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <div ref={ref} style={{ height: '400px', overflow: 'auto' }}>
      <Windowed
        items={list}
        keyOf={keyOf}
        scrollRef={ref}
        estimate={40}
        pinned={pinned}
        render={(i) => (
          <button key={i.id} type="button" class="row">
            {i.id}
          </button>
        )}
      />
    </div>
  );
}

const rows = () => [...document.querySelectorAll('.row')].map((e) => e.textContent);
const gaps = () => [...document.querySelectorAll('.window-gap')].map((e) => (e as HTMLElement).style.height);

describe('a windowed list', () => {
  it('renders the first screen and a gap of the estimated height for the rest', () => {
    render(<List />);
    const shown = rows();
    expect(shown.length).toBeGreaterThan(8);
    expect(shown.length).toBeLessThan(60);
    expect(shown).toEqual(items.slice(0, shown.length).map((i) => i.id));
    expect(gaps()).toEqual([`${(1000 - shown.length) * 40}px`]);
    const last = document.querySelectorAll('.row')[shown.length - 1];
    expect([last.getAttribute('aria-posinset'), last.getAttribute('aria-setsize'), last.getAttribute('role')]).toEqual([
      String(shown.length),
      '1000',
      'listitem',
    ]);
  });

  it('keeps pinned and focused rows rendered where they are, between gaps', () => {
    const view = render(<List pinned={['r700']} />);
    const shown = rows();
    expect(shown.at(-1)).toBe('r700');
    const n = shown.length - 1;
    expect(gaps()).toEqual([`${(700 - n) * 40}px`, `${299 * 40}px`]);

    // The focus stays with its row when the row leaves the pins.
    const row = [...document.querySelectorAll('.row')].find((e) => e.textContent === 'r700') as HTMLElement;
    row.focus();
    fireEvent.focusIn(row);
    view.rerender(<List pinned={[]} />);
    expect(rows().at(-1)).toBe('r700');
    expect(document.activeElement?.textContent).toBe('r700');
  });

  it('shows the rows in view of a new list first and the rest of its overscan after the frame', async () => {
    const view = render(<List />);
    // The first mount is a new list too: its overscan grows after the frame.
    const lean = rows().length;
    await waitFor(() => expect(rows().length).toBeGreaterThan(lean));
    const full = rows().length;
    // The same rows in another order: a new list.
    const reversed = [...items].reverse();
    view.rerender(<List list={reversed} />);
    const first = rows();
    expect(first.length).toBeLessThan(full);
    expect(first).toEqual(reversed.slice(0, first.length).map((i) => i.id));
    await waitFor(() => expect(rows().length).toBe(full));
    expect(rows()).toEqual(reversed.slice(0, full).map((i) => i.id));
  });

  it('follows a new list: fewer rows, no rows', () => {
    const view = render(<List />);
    view.rerender(<List list={items.slice(0, 3)} />);
    expect(rows()).toEqual(['r0', 'r1', 'r2']);
    expect(gaps()).toEqual(['0px']);
    view.rerender(<List list={[]} />);
    expect(rows()).toEqual([]);
  });
});
