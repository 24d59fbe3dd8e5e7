import { render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { useState } from 'preact/hooks';
import { Menu, MenuItem } from './Menu';

function Harness({ chosen, x = 30, y = 40 }: { chosen: (name: string) => void; x?: number; y?: number }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button type="button" onClick={() => setOpen(true)}>
        Открыть
      </button>
      <input aria-label="Поле" />
      {open && (
        <Menu x={x} y={y} class="test-menu" onClose={() => setOpen(false)}>
          {['Первый', 'Второй', 'Третий'].map((name) => (
            <MenuItem key={name} onSelect={() => chosen(name)}>
              {name}
            </MenuItem>
          ))}
          <div class="menu-separator" data-testid="separator" />
        </Menu>
      )}
    </div>
  );
}

const menu = () => document.querySelector('.test-menu.context-menu') as HTMLElement | null;

describe('Menu', () => {
  it('takes the focus; the arrow keys go round the entries, Enter chooses one, and the focus goes back', async () => {
    const user = userEvent.setup();
    const chosen = vi.fn();
    render(<Harness chosen={chosen} />);
    await user.click(screen.getByText('Открыть'));
    expect(document.activeElement).toBe(menu());
    expect(menu()!.getAttribute('role')).toBe('menu');
    const focused = () => document.activeElement?.textContent;
    await user.keyboard('{ArrowDown}');
    expect(focused()).toBe('Первый');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(focused()).toBe('Третий');
    await user.keyboard('{ArrowDown}');
    expect(focused()).toBe('Первый');
    await user.keyboard('{ArrowUp}');
    expect(focused()).toBe('Третий');
    await user.keyboard('{Enter}');
    expect(chosen).toHaveBeenCalledWith('Третий');
    expect(chosen).toHaveBeenCalledTimes(1);
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(screen.getByText('Открыть'));
  });

  it('closes on Escape, on a click or right click outside, not on a click on its separator', async () => {
    const user = userEvent.setup();
    const chosen = vi.fn();
    render(<Harness chosen={chosen} />);
    const opener = screen.getByText('Открыть');

    await user.click(opener);
    await user.keyboard('{Escape}');
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(opener);

    await user.click(opener);
    await user.click(screen.getByTestId('separator'));
    expect(menu()).not.toBeNull();
    // The field clicked keeps the focus the click gave it.
    await user.click(screen.getByLabelText('Поле'));
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText('Поле'));

    await user.click(opener);
    await user.pointer({ keys: '[MouseRight]', target: screen.getByLabelText('Поле') });
    expect(menu()).toBeNull();
    expect(chosen).not.toHaveBeenCalled();
  });

  it('stays inside the window near its right and bottom edges', async () => {
    const width = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(200);
    const height = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(300);
    try {
      render(<Harness chosen={() => {}} x={window.innerWidth - 50} y={window.innerHeight - 10} />);
      await userEvent.setup().click(screen.getByText('Открыть'));
      expect([menu()!.style.left, menu()!.style.top]).toEqual([
        window.innerWidth - 200 + 'px',
        window.innerHeight - 300 + 'px',
      ]);
    } finally {
      width.mockRestore();
      height.mockRestore();
    }
  });
});
