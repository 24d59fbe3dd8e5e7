// The line-icon set: shapes on a 24 x 24 grid, drawn with the current text
// colour by SvgIcon.

export type IconShape =
  | { path: string }
  | { circle: [cx: number, cy: number, r: number] }
  | { rect: [x: number, y: number, w: number, h: number, r: number] };

// A gear with eight teeth around a circular hole.
function gearPath(): string {
  const teeth = 8;
  const outer = 10;
  const inner = 7.4;
  const points: string[] = [];
  for (let i = 0; i < teeth; i++) {
    const step = (Math.PI * 2) / teeth;
    const a = i * step;
    const corners: Array<[number, number]> = [
      [a - step * 0.32, inner],
      [a - step * 0.18, outer],
      [a + step * 0.18, outer],
      [a + step * 0.32, inner],
    ];
    for (const [angle, r] of corners) {
      points.push(`${(12 + r * Math.sin(angle)).toFixed(2)} ${(12 - r * Math.cos(angle)).toFixed(2)}`);
    }
  }
  return `M${points.join('L')}Z`;
}

export const ICONS: Record<string, readonly IconShape[]> = {
  plus: [{ path: 'M12 5v14M5 12h14' }],
  x: [{ path: 'M6 6l12 12M18 6L6 18' }],
  check: [{ path: 'M20 6L9 17l-5-5' }],
  checkSquare: [
    { path: 'M9 11l3 3L22 4' },
    { path: 'M21 12v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h11' },
  ],
  fileText: [
    { path: 'M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z' },
    { path: 'M14 2v6h6' },
    { path: 'M8 13h8M8 17h8' },
  ],
  file: [{ path: 'M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z' }, { path: 'M14 2v6h6' }],
  folder: [{ path: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z' }],
  folderOpen: [
    { path: 'M5 20a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v2' },
    { path: 'M5 20l2.7-8.1A1.3 1.3 0 0 1 9 11h12.2l-2.8 8.2a1.2 1.2 0 0 1-1.1.8z' },
  ],
  cloud: [{ path: 'M7 18a4.5 4.5 0 0 1-.6-8.96A6 6 0 0 1 17.7 8.1 4.95 4.95 0 0 1 17.5 18z' }],
  refreshCw: [
    { path: 'M4 11a8 8 0 0 1 14.9-4' },
    { path: 'M19 2v5h-5' },
    { path: 'M20 13a8 8 0 0 1-14.9 4' },
    { path: 'M5 22v-5h5' },
  ],
  settings: [{ path: gearPath() }, { circle: [12, 12, 3] }],
  pencil: [{ path: 'M17 3l4 4L8 20l-5 1 1-5z' }, { path: 'M14 6l4 4' }],
  trash: [
    { path: 'M3 6h18' },
    { path: 'M9 6V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2' },
    { path: 'M5 6l1 14a2 2 0 0 0 2 2h8a2 2 0 0 0 2-2l1-14' },
  ],
  arrowRight: [{ path: 'M5 12h14M13 6l6 6-6 6' }],
  arrowUp: [{ path: 'M12 19V5M6 11l6-6 6 6' }],
  search: [{ circle: [11, 11, 7] }, { path: 'M21 21l-5-5' }],
  list: [{ path: 'M9 6h12M9 12h12M9 18h12' }, { path: 'M4 6h.01M4 12h.01M4 18h.01' }],
  calendar: [{ rect: [3, 5, 18, 16, 2] }, { path: 'M8 3v4M16 3v4M3 10h18' }],
  chevronLeft: [{ path: 'M15 18l-6-6 6-6' }],
  chevronRight: [{ path: 'M9 18l6-6-6-6' }],
  menu: [{ path: 'M3 6h18M3 12h18M3 18h18' }],
  filter: [{ path: 'M3 4h18l-7 8.5V19l-4 2v-8.5z' }],
  circle: [{ circle: [12, 12, 10] }],
};
