// Helpers of the task panel's end-to-end tests: a workspace file that opens
// a task file at start, and real X pointer events on page elements.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { run } from './frame-support.mjs';
import { settingsWith } from './settings.mjs';

/** Writes a workspace file whose one task tab shows `file`. */
export function workspaceWithTaskFile(appData, file, extra = {}) {
  const tab = { id: 'tab-1', path: file, title: path.basename(file), isModified: false, scrollPosition: 0, type: 'todo' };
  const snapshot = {
    leftTabs: [tab],
    rightTabs: [],
    activeLeftTab: tab.id,
    activeRightTab: null,
    splitterPosition: 0.5,
    filters: [],
    searchQuery: '',
    tasks: {},
    notes: {},
    settings: settingsWith({ theme: 'light' }),
    calendar: { open: false, selectedDate: null, view: 'month' },
    windowState: null,
    ...extra,
  };
  const dir = path.join(appData, 'QuillbrambleOrv');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'session.json'), JSON.stringify(snapshot, null, 2));
}

/** The screen position of the page's viewport origin. */
async function viewportOrigin() {
  const { stdout } = await run('xdotool', ['search', '--name', '^Quillbramble Orv$']);
  const id = stdout.trim().split('\n')[0];
  const geo = await run('xdotool', ['getwindowgeometry', '--shell', id]);
  const v = Object.fromEntries(geo.stdout.trim().split('\n').map((l) => l.split('=')));
  return { id, x: Number(v.X), y: Number(v.Y) };
}

/** The screen point at (dx, dy) from the top left of the first element matching css (its centre by default). */
export async function screenPoint(driver, css, dx = null, dy = null) {
  const r = await driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`,
    css,
  );
  const o = await viewportOrigin();
  return { x: Math.round(o.x + r[0] + (dx ?? r[2] / 2)), y: Math.round(o.y + r[1] + (dy ?? r[3] / 2)), window: o.id };
}

/** Moves the real pointer, pausing so the next press is not lost. */
export async function moveTo(p) {
  await run('xdotool', ['mousemove', String(p.x), String(p.y)]);
  await sleep(80);
}

export async function doubleClickAt(p) {
  await moveTo(p);
  await run('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
}
