import { fireEvent, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { useState } from 'preact/hooks';
import { Dialog } from './Dialog';

function Harness({ confirmed }: { confirmed: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <div class="behind">
        <button type="button" onClick={() => setOpen(true)}>
          Открыть
        </button>
        <button type="button" onClick={confirmed}>
          Выполнить
        </button>
      </div>
      {open && (
        <Dialog overlayClass="test-overlay" class="test-box" onCancel={() => setOpen(false)}>
          <input
            aria-label="Имя"
            // A field that handles Escape itself keeps the dialog open; one
            // that lets go of the focus on Tab (as a hot-key field does).
            onKeyDown={(e) => {
              if (e.key === 'Escape' && e.currentTarget.value === 'свой') e.preventDefault();
              if (e.key === 'Tab' && e.currentTarget.value === 'уйти') {
                e.preventDefault();
                e.currentTarget.blur();
              }
            }}
          />
          <button type="button" onClick={confirmed}>
            Да
          </button>
          <button type="button" disabled>
            Занято
          </button>
          <button type="button" onClick={() => setOpen(false)}>
            Отмена
          </button>
        </Dialog>
      )}
    </div>
  );
}

const box = () => document.querySelector('.test-box') as HTMLElement | null;

describe('Dialog', () => {
  it('holds the focus inside while the background is inert; Escape cancels and gives the focus back', async () => {
    const user = userEvent.setup();
    const confirmed = vi.fn();
    render(<Harness confirmed={confirmed} />);
    const opener = screen.getByText('Открыть');
    await user.click(opener);
    expect(document.activeElement).toBe(box());
    expect(box()!.getAttribute('role')).toBe('dialog');
    expect(document.querySelector('.behind')!.hasAttribute('inert')).toBe(true);

    const focused = () => document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label');
    const order: (string | null | undefined)[] = [];
    for (let i = 0; i < 4; i++) {
      await user.tab();
      order.push(focused());
    }
    expect(order).toEqual(['Имя', 'Да', 'Отмена', 'Имя']);
    await user.tab({ shift: true });
    expect(focused()).toBe('Отмена');
    await user.type(screen.getByLabelText('Имя'), 'уйти');
    await user.tab();
    expect(document.activeElement).toBe(document.body);
    // The way on starts from the field that let go.
    await user.tab();
    expect(focused()).toBe('Да');
    await user.tab();
    // Return on the focused choice does not reach the page behind.
    await user.keyboard('{Enter}');
    expect(box()).toBeNull();
    expect(confirmed).not.toHaveBeenCalled();
    expect(document.querySelector('.behind')!.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(opener);

    await user.click(opener);
    await user.type(screen.getByLabelText('Имя'), 'свой');
    await user.keyboard('{Escape}');
    expect(box()).not.toBeNull();
    await user.clear(screen.getByLabelText('Имя'));
    await user.keyboard('{Escape}');
    expect(box()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('is cancelled by a click on the overlay itself, not by one inside nor by a press that began inside', async () => {
    const user = userEvent.setup();
    render(<Harness confirmed={() => {}} />);
    await user.click(screen.getByText('Открыть'));
    const overlay = document.querySelector('.test-overlay.frame-overlay') as HTMLElement;
    await user.click(box()!);
    expect(box()).not.toBeNull();
    // Selecting text in the field and letting go over the overlay.
    fireEvent.mouseDown(screen.getByLabelText('Имя'));
    fireEvent.click(overlay);
    expect(box()).not.toBeNull();
    await user.click(overlay);
    expect(box()).toBeNull();
  });
});
