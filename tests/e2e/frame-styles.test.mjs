// Every text of the main views reads at 4.5:1 or better against what is drawn
// behind it, icons and control borders at 3:1, in the light and the dark
// theme: measured from the computed colours in the real window.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeDataHome, page, setViewport, startProgram, until } from './frame-support.mjs';
import { writeWorkspace } from './notes-support.mjs';

const TASKS = [
  '(A) 2024-01-01 call the bank +money @phone due:2020-01-01',
  '(D) 2024-01-02 paint the fence +home t:2030-01-01 due:2030-02-01 rec:1w colour:green',
  '(H) 2024-01-03 read a book @home',
  'x 2024-02-01 2024-01-01 old thing +home',
].join('\n');
const NOTES = '[2024-05-01 10:00]\n[# id=n1 mod=2024-05-01-10:00:00 #]\nfirst note +plan @desk\n\n[2024-05-02 11:00]\n[# id=n2 mod=2024-05-02-11:00:00 #]\nsecond note';

// Page script: the failures among the visible texts, icons and control
// borders under `scope`, each as "what: ratio (colour on background)".
const AUDIT = `(scope) => {
  const parse = (c) => {
    const n = (c.match(/[\\d.]+/g) || []).map(Number);
    return { r: n[0] ?? 0, g: n[1] ?? 0, b: n[2] ?? 0, a: c.startsWith('rgba') ? n[3] : 1 };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const lum = (c) => {
    const ch = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const hex = (c) => '#' + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  const opacity = (el) => { let o = 1; for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity); return o; };
  // What is painted behind el: its own and its ancestors' backgrounds, laid
  // from the page body up.
  const backdrop = (el, from = el) => {
    const layers = [];
    for (let e = from; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a >= 1) break;
    }
    return layers.reverse().reduce((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 });
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility === 'visible';
  };
  const name = (el) => (el.getAttribute('class') || el.tagName.toLowerCase()) + ' "' + (el.textContent || el.value || el.getAttribute('title') || '').trim().slice(0, 30) + '"';
  const failures = [];
  const check = (el, colour, min, what, bgFrom = el) => {
    const o = opacity(el);
    // Controls drawn at half opacity or less are the inactive ones.
    if (o < 0.6) return;
    const bg = backdrop(el, bgFrom);
    const fg = parse(colour);
    fg.a *= o;
    const r = ratio(over(fg, bg), bg);
    if (r < min) failures.push(what + ' ' + name(el) + ': ' + r.toFixed(2) + ' (' + hex(over(fg, bg)) + ' on ' + hex(bg) + ')');
  };
  const root = document.querySelector(scope);
  for (const el of root.querySelectorAll('*')) {
    if (!shown(el)) continue;
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (own || el.matches('input:not([type=checkbox]):not([type=date]), textarea, select')) check(el, getComputedStyle(el).color, 4.5, 'text');
    if (el.matches('svg')) check(el, getComputedStyle(el).color, 3, 'icon');
    if (el.matches('.task-checkbox:not(.checked), .add-textarea, .notes-search-input, select, .tags-container')) {
      check(el, getComputedStyle(el).borderTopColor, 3, 'border', el.parentElement);
    }
  }
  return failures;
}`;

describe('contrast of the texts in both themes', () => {
  let app;
  let data;
  before(async () => {
    data = makeDataHome('orv-e2e-contrast-');
    const todo = path.join(data.home, 'todo.txt');
    const notes = path.join(data.home, 'notes.txt');
    writeFileSync(todo, TASKS + '\n');
    writeFileSync(notes, NOTES);
    writeWorkspace(data.appData, {
      leftTabs: [{ id: 'l1', path: todo, title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' }],
      rightTabs: [{ id: 'r1', path: notes, title: 'notes.txt', isModified: false, scrollPosition: 0, type: 'notes' }],
      activeLeftTab: 'l1',
      activeRightTab: 'r1',
      splitterPosition: 0.6,
      filters: [],
      searchQuery: '',
      tasks: {},
      notes: {},
      settings: { theme: 'light' },
      calendar: { open: true, selectedDate: null, view: 'month' },
      windowState: null,
    });
    app = await startProgram(data.home);
    await setViewport(app.driver, 1400, 900);
    await until(() => app.driver.executeScript('return document.querySelectorAll(".task-row").length > 0 && document.querySelectorAll(".note-card").length === 2'), 10000, 'the lists');
    // Completed tasks shown too.
    await app.driver.findElement({ css: '.status-btn[title="Все"]' }).click();
    await until(() => app.driver.executeScript('return document.querySelectorAll(".task-row").length === 4'), 3000, 'the completed task');
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  // Past the colour transitions and entrance animations.
  const settled = () => until(() => app.driver.executeScript('return document.getAnimations().length === 0'), 5000, 'the animations end');
  const audit = async (scope) => {
    await settled();
    return page(app.driver, AUDIT, scope);
  };
  const openSettings = async () => {
    await app.driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
    await until(() => app.driver.executeScript('return !!document.querySelector(".modal .theme-select")'), 3000, 'the settings');
    await settled();
  };
  const chooseTheme = async (theme) => {
    await openSettings();
    await page(app.driver, `async (theme) => {
      const s = document.querySelector('.theme-select');
      s.value = theme;
      s.dispatchEvent(new Event('change', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 50));
      [...document.querySelectorAll('.modal button')].find((b) => b.textContent.trim() === 'Сохранить').click();
    }`, theme);
    await until(() => app.driver.executeScript('return !document.querySelector(".modal")'), 3000, 'the settings close');
    await settled();
  };

  for (const theme of ['light', 'dark']) {
    test(`${theme}: the lists, the add options, the settings and native controls`, async () => {
      const { driver } = app;
      await chooseTheme(theme);
      assert.equal(await driver.executeScript('return document.querySelector(".app-root").classList.contains("theme-dark")'), theme === 'dark');

      if (!(await driver.executeScript('return !!document.querySelector(".add-options")'))) await driver.findElement({ css: '.options-btn' }).click();
      await until(() => driver.executeScript('return !!document.querySelector(".add-options select")'), 3000, 'the add options');
      assert.deepEqual(await audit('.app-root'), [], 'the main view');

      await openSettings();
      assert.deepEqual(await audit('.overlay'), [], 'the settings');
      await driver.findElement({ css: '.modal .btn-cancel' }).click();
      await until(() => driver.executeScript('return !document.querySelector(".modal")'), 3000, 'the settings close');
      // Native controls and their pop-ups are drawn in the theme's scheme.
      assert.equal(await driver.executeScript('return getComputedStyle(document.querySelector(".app-root")).colorScheme'), theme);
      assert.equal(await driver.executeScript('return getComputedStyle(document.documentElement).colorScheme'), theme);
    });
  }
});
