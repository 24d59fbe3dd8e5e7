import { render } from '@testing-library/preact';
import { SvgIcon } from './SvgIcon';

const NAMES = ['plus', 'x', 'check', 'checkSquare', 'fileText', 'file', 'folder', 'folderOpen', 'cloud', 'refreshCw',
  'settings', 'pencil', 'trash', 'arrowRight', 'arrowUp', 'search', 'list', 'calendar', 'chevronLeft', 'chevronRight',
  'menu', 'filter', 'circle'];

test('every icon is a line drawing on the 24-unit grid, hidden from assistive technology', () => {
  const { container } = render(
    <div>
      {NAMES.map((n) => (
        <SvgIcon key={n} name={n} />
      ))}
    </div>,
  );
  const svgs = [...container.querySelectorAll('svg')];
  expect(svgs.map((s) => s.childElementCount > 0)).toEqual(NAMES.map(() => true));
  const attrs = ['width', 'height', 'viewBox', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'aria-hidden'];
  expect(new Set(svgs.map((s) => attrs.map((a) => s.getAttribute(a)).join()))).toEqual(
    new Set(['20,20,0 0 24 24,none,currentColor,1.8,round,round,true']),
  );
});

test.each(['nothing', 'toString', '__proto__'])('an unknown name %j gives an empty image of the given size', (name) => {
  const { container } = render(<SvgIcon name={name} size={14} />);
  const svg = container.querySelector('svg')!;
  expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.childElementCount]).toEqual(['14', '14', 0]);
});
