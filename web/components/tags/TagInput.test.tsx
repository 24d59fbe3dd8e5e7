import { fireEvent, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { useState } from 'preact/hooks';
import { TagInput, type TagInputProps } from './TagInput';
import { splitTags, tagName, tagSuggestions } from './tags';

describe('tag rules', () => {
  it.each([
    ['+work', 'work'],
    ['@work', 'work'],
    ['++x', '+x'],
    ['@+x', '+x'],
    ['plain', 'plain'],
    ['+', ''],
  ])('tagName(%j) = %j', (text, name) => expect(tagName(text)).toBe(name));

  it.each([
    ['a, ,b,', ['a', 'b']],
    [' x ,y', ['x', 'y']],
    [',,', []],
  ])('splitTags(%j)', (text, pieces) => expect(splitTags(text)).toEqual(pieces));

  it.each([
    ['', ['Work', 'home', 'Дом'], ['home'], ['Work', 'Дом']],
    ['WO', ['Work', 'network', 'home'], [], ['Work', 'network']],
    ['дО', ['Дом', 'дорога', 'сад'], ['дорога'], ['Дом']],
    ['zz', ['a', 'b'], [], []],
  ])('suggestions for %j', (typed, available, chosen, expected) =>
    expect(tagSuggestions(typed, available, chosen)).toEqual(expected),
  );
});

// An owner that keeps the list, as the panels do.
function Owner(props: Partial<TagInputProps> & { initial?: string[]; seen?: string[][] }) {
  const [tags, setTags] = useState(props.initial ?? []);
  return (
    <div>
      <TagInput
        {...props}
        tags={tags}
        onTagsChange={(next) => {
          props.seen?.push(next);
          setTags(next);
        }}
      />
      <button type="button" onClick={() => props.seen?.push(['saved', ...tags])}>
        save
      </button>
    </div>
  );
}

const chips = () => Array.from(document.querySelectorAll('.tag-chip')).map((c) => c.firstChild!.textContent! + c.childNodes[1].textContent);
const field = () => screen.getByRole('textbox') as HTMLInputElement;

describe('TagInput', () => {
  it('adds on Enter dropping one sign of either kind, ignores duplicates and blanks', async () => {
    const user = userEvent.setup();
    const seen: string[][] = [];
    render(<Owner prefix="@" placeholder="@контекст" seen={seen} />);
    expect(field().placeholder).toBe('@контекст');
    await user.type(field(), '+work{Enter}');
    await user.type(field(), '++x{Enter}');
    await user.type(field(), 'work{Enter}');
    await user.type(field(), 'Work{Enter}');
    expect(field().value).toBe('');
    expect(document.activeElement).toBe(field());
    await user.type(field(), '   {Enter}');
    expect(chips()).toEqual(['@work', '@+x', '@Work']);
    expect(seen).toEqual([['work'], ['work', '+x'], ['work', '+x', 'Work']]);
  });

  it('ignores Enter while an input method is composing', () => {
    const seen: string[][] = [];
    render(<Owner seen={seen} />);
    fireEvent.input(field(), { target: { value: 'при' } });
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field(), { key: 'Enter', keyCode: 229 });
    expect(seen).toEqual([]);
    expect(field().value).toBe('при');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(seen).toEqual([['при']]);
  });

  it('splits typed and pasted commas, adding every piece in order', async () => {
    const user = userEvent.setup();
    const seen: string[][] = [];
    render(<Owner seen={seen} initial={['z']} />);
    await user.type(field(), 'a,');
    expect(chips()).toEqual(['z', 'a']);
    field().focus();
    await user.paste('b, ,c,');
    expect(chips()).toEqual(['z', 'a', 'b', 'c']);
    expect(seen.at(-1)).toEqual(['z', 'a', 'b', 'c']);
    expect(field().value).toBe('');
  });

  it('Backspace in an empty field removes the last chip, and nothing without chips', async () => {
    const user = userEvent.setup();
    const seen: string[][] = [];
    render(<Owner seen={seen} initial={['a', 'b']} />);
    await user.type(field(), 'x{Backspace}{Backspace}');
    expect(chips()).toEqual(['a']);
    await user.type(field(), '{Backspace}{Backspace}');
    expect(chips()).toEqual([]);
    expect(seen).toEqual([['a'], []]);
  });

  it('the × of a chip removes that name', async () => {
    const user = userEvent.setup();
    render(<Owner initial={['a', 'b', 'c']} prefix="+" />);
    await user.click(screen.getAllByRole('button', { name: '×' })[1]);
    expect(chips()).toEqual(['+a', '+c']);
  });

  it('suggests the first 8 matches not yet chosen, and adds one on mouse press', async () => {
    const user = userEvent.setup();
    const available = Array.from({ length: 12 }, (_, i) => `t${i}`);
    render(<Owner availableTags={available} initial={['t0']} prefix="+" />);
    expect(document.querySelector('.dropdown')).toBeNull();
    await user.click(field());
    const items = () => Array.from(document.querySelectorAll('.dropdown-item')).map((i) => i.textContent);
    expect(items()).toEqual(['+t1', '+t2', '+t3', '+t4', '+t5', '+t6', '+t7', '+t8']);
    await user.type(field(), '1');
    expect(items()).toEqual(['+t1', '+t10', '+t11']);
    fireEvent.mouseDown(screen.getByText('+t10'));
    expect(chips()).toEqual(['+t0', '+t10']);
    await user.type(field(), 'nothing');
    expect(document.querySelector('.dropdown')).toBeNull();
  });

  it('text left in the field is added on blur, before a save button takes the list', async () => {
    const user = userEvent.setup();
    const seen: string[][] = [];
    render(<Owner seen={seen} initial={['a']} />);
    await user.type(field(), ' b ');
    await user.click(screen.getByRole('button', { name: 'save' }));
    expect(seen).toEqual([['a', 'b'], ['saved', 'a', 'b']]);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'save' }));
  });

  it('Escape closes the suggestions and leaves the field, adding the typed text', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      render(<Owner availableTags={['apple', 'apricot']} />);
      await user.type(field(), 'ap');
      expect(document.querySelectorAll('.dropdown-item')).toHaveLength(2);
      await user.keyboard('{Escape}');
      expect(document.activeElement).not.toBe(field());
      expect(chips()).toEqual(['ap']);
      expect(document.querySelector('.dropdown')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a blur closes the suggestions only after 150 ms', async () => {
    render(<Owner availableTags={['apple']} />);
    vi.useFakeTimers();
    try {
      fireEvent.focus(field());
      await vi.advanceTimersByTimeAsync(0);
      expect(document.querySelector('.dropdown')).not.toBeNull();
      fireEvent.blur(field());
      await vi.advanceTimersByTimeAsync(140);
      expect(document.querySelector('.dropdown')).not.toBeNull();
      await vi.advanceTimersByTimeAsync(20);
      expect(document.querySelector('.dropdown')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a click in the chip area focuses the field', async () => {
    const user = userEvent.setup();
    render(<Owner initial={['a']} />);
    await user.click(document.querySelector('.tag-chip')!);
    expect(document.activeElement).toBe(field());
  });
});
