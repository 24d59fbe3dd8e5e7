import { render, screen, act } from '@testing-library/preact';
import { useStore } from './useStore';
import { appStore, type Side } from '../store';
import { storeCore } from '../store/store';

function Title({ side }: { side: Side }) {
  const active = useStore((s) => (side === 'left' ? s.activeLeftTab : s.activeRightTab));
  return <span data-testid="active">{String(active)}</span>;
}

describe('useStore', () => {
  it('follows a selector that changes with the props, and later states', () => {
    const core = storeCore(appStore);
    const start = core.get();
    act(() => core.set({ ...start, activeLeftTab: 'L', activeRightTab: 'R' }));
    const { rerender } = render(<Title side="left" />);
    expect(screen.getByTestId('active').textContent).toBe('L');
    rerender(<Title side="right" />);
    expect(screen.getByTestId('active').textContent).toBe('R');
    act(() => core.set({ ...core.get(), activeRightTab: 'R2' }));
    expect(screen.getByTestId('active').textContent).toBe('R2');
    act(() => core.set(start));
  });
});
