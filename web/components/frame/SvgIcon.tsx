// One inline line icon: size x size pixels, lines in the current text colour.
import { ICONS } from './icons';

export interface SvgIconProps {
  name: string;
  size?: number;
}

export function SvgIcon({ name, size = 20 }: SvgIconProps) {
  const shapes = Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : [];
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {shapes.map((s, i) =>
        'path' in s ? (
          <path key={i} d={s.path} />
        ) : 'circle' in s ? (
          <circle key={i} cx={s.circle[0]} cy={s.circle[1]} r={s.circle[2]} />
        ) : (
          <rect key={i} x={s.rect[0]} y={s.rect[1]} width={s.rect[2]} height={s.rect[3]} rx={s.rect[4]} />
        ),
      )}
    </svg>
  );
}
