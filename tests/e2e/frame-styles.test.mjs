// The page's styles in the real window: every text of the main views reads
// at 4.5:1 or better against what is drawn behind it, icons and control
// borders at 3:1, in the light and the dark theme (from the computed colours);
// keyboard focus is visible; the add field and the row's boxes follow the
// font size; the drop target panel is marked; the narrow settings sheet
// reaches the window's bottom edge.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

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

describe('the page styles in the real window', () => {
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
    await until(() => app.driver.executeScript('return document.querySelectorAll(".task-list .task-row").length > 0 && document.querySelectorAll(".note-card").length === 2'), 10000, 'the lists');
    // Completed tasks shown too.
    await app.driver.findElement({ css: '.status-btn[title="Все"]' }).click();
    await until(() => app.driver.executeScript('return document.querySelectorAll(".task-list .task-row").length === 4'), 3000, 'the completed task');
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
    // The side bar's button, or the bottom bar's in a narrow window.
    await app.driver.executeScript(`
      const b = document.querySelector('.sidebar-btn[title="Настройки"]') ??
        [...document.querySelectorAll('.mobile-bar-btn')].find((e) => e.textContent.includes('Настр.'));
      b.click();`);
    await until(() => app.driver.executeScript('return !!document.querySelector(".modal .theme-select")'), 3000, 'the settings');
    await settled();
  };
  // Saves the theme and, when given, the font size through the dialog.
  const saveSettings = async (theme, fontSize = null) => {
    await openSettings();
    await page(app.driver, `async (theme, fontSize) => {
      const s = document.querySelector('.theme-select');
      s.value = theme;
      s.dispatchEvent(new Event('change', { bubbles: true }));
      if (fontSize !== null) {
        const f = [...document.querySelectorAll('.modal label')].find((l) => l.textContent.startsWith('Размер шрифта')).querySelector('input');
        f.value = String(fontSize);
        f.dispatchEvent(new Event('input', { bubbles: true }));
      }
      await new Promise((r) => setTimeout(r, 50));
      [...document.querySelectorAll('.modal button')].find((b) => b.textContent.trim() === 'Сохранить').click();
    }`, theme, fontSize);
    await until(() => app.driver.executeScript('return !document.querySelector(".modal")'), 3000, 'the settings close');
    await settled();
  };
  const chooseTheme = (theme) => saveSettings(theme);

  for (const theme of ['light', 'dark']) {
    test(`${theme}: texts of the lists, add options, settings, row menus, delete confirmation and toast; the native colour scheme`, async () => {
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

      // The row menus of a task, a note and a tab.
      for (const [target, menu] of [
        ['.task-list .task-row', '.task-context-menu'],
        ['.note-card', '.note-context-menu'],
        ['.tab', '.tab-context-menu'],
      ]) {
        await driver.executeScript(`
          const r = document.querySelector(arguments[0]).getBoundingClientRect();
          document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 10, button: 2 }));`, target);
        await until(() => driver.executeScript('return !!document.querySelector(arguments[0])', menu), 3000, menu);
        assert.deepEqual(await audit(menu), [], menu);
        // A click elsewhere closes it (again while its listener is not yet in place).
        await until(
          () => driver.executeScript('document.querySelector(".task-list").click(); return !document.querySelector(arguments[0])', menu),
          3000,
          `${menu} closes`,
        );
      }

      // The delete confirmation.
      await driver.findElement({ css: '.task-list .task-row .task-delete-btn' }).click();
      await until(() => driver.executeScript('return !!document.querySelector(".confirm-overlay")'), 3000, 'the confirmation');
      assert.deepEqual(await audit('.confirm-overlay'), [], 'the delete confirmation');
      await driver.findElement({ css: '.confirm-overlay .btn-cancel' }).click();

      // The sync report's toast.
      await driver.findElement({ css: '.sidebar-btn[title="Синхронизировать"]' }).click();
      await until(() => driver.executeScript('return !!document.querySelector(".toast")'), 5000, 'the toast');
      assert.deepEqual(await audit('.toasts-container'), [], 'the toast');
      await driver.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
      await until(() => driver.executeScript('return !document.querySelector(".toast")'), 3000, 'the toast closes');
      // Native controls and their pop-ups are drawn in the theme's scheme.
      assert.equal(await driver.executeScript('return getComputedStyle(document.querySelector(".app-root")).colorScheme'), theme);
      assert.equal(await driver.executeScript('return getComputedStyle(document.documentElement).colorScheme'), theme);
    });
  }

  test('keyboard focus is drawn on every control reached with Tab', async () => {
    const { driver } = app;
    await chooseTheme('light');
    await driver.findElement({ css: '.task-list' }).click();
    const misses = [];
    for (let i = 0; i < 25; i++) {
      await driver.actions().sendKeys(Key.TAB).perform();
      const miss = await page(driver, `() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        // The program's own ring: the engine's default one is all but invisible here.
        const s = getComputedStyle(el);
        const ring = s.outlineStyle === 'solid' && parseFloat(s.outlineWidth) >= 2;
        return ring ? null : (el.getAttribute('class') || el.tagName) + ' "' + (el.getAttribute('title') || el.textContent || '').trim().slice(0, 20) + '"';
      }`);
      if (miss) misses.push(miss);
    }
    assert.deepEqual(misses, []);
  });

  test('the add field holds its text and the boxes follow the font size from 13 to 24 px', async () => {
    const { driver } = app;
    const measure = () =>
      page(driver, `() => {
        const ta = document.querySelector('.add-textarea');
        const box = document.querySelector('.task-list .task-row:not(.completed) .task-checkbox').getBoundingClientRect();
        const prio = document.querySelector('.task-priority').getBoundingClientRect();
        return { clipped: ta.scrollHeight > ta.clientHeight, box: Math.round(box.width), prio: Math.round(prio.width) };
      }`);
    const area = await driver.findElement({ css: '.add-textarea' });
    try {
      for (const size of [13, 15, 16, 20, 24]) {
        await saveSettings('light', size);
        assert.deepEqual(await measure(), { clipped: false, box: Math.max(18, size + 5), prio: Math.max(20, size + 7) }, `empty at ${size} px`);
        await area.sendKeys('a few words');
        assert.equal((await measure()).clipped, false, `typed at ${size} px`);
        await area.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
      }
    } finally {
      await saveSettings('light', 13);
    }
  });

  test('a panel marked as the drop target shows its mark', async () => {
    const mark = await page(app.driver, `() => {
      const panel = document.querySelector('[data-drop-panel="notes"]');
      const before = getComputedStyle(panel).outlineStyle;
      panel.classList.add('drop-target-active');
      const s = getComputedStyle(panel);
      const after = [s.outlineStyle, s.outlineWidth];
      panel.classList.remove('drop-target-active');
      return [before, ...after];
    }`);
    assert.deepEqual(mark, ['none', 'dashed', '2px']);
  });

  test('in a window 767 px wide the settings sheet stands on the bottom edge, over the bottom bar', async () => {
    const { driver } = app;
    await setViewport(driver, 767, 700);
    try {
      await until(() => driver.executeScript('return !!document.querySelector(".mobile-bar")'), 3000, 'the mobile layout');
      await driver.executeScript(`[...document.querySelectorAll('.mobile-bar-btn')].find((e) => e.textContent.includes('Заметки')).click()`);
      await until(() => driver.executeScript('return !!document.querySelector(".notes-list")'), 3000, 'the notes list');
      assert.deepEqual(await audit('.mobile-bar'), [], 'the bottom bar');
      await openSettings();
      const sheet = await page(driver, `() => {
        const r = document.querySelector('.modal').getBoundingClientRect();
        const hit = (y) => !!document.elementFromPoint(innerWidth / 2, y)?.closest('.modal');
        return { bottom: Math.round(r.bottom), height: Math.round(r.height), hits: [hit(innerHeight - 2), hit(innerHeight - 70)] };
      }`);
      assert.deepEqual(sheet, { bottom: 700, height: 560, hits: [true, true] });
      assert.deepEqual(await audit('.overlay'), [], 'the sheet');
      await driver.findElement({ css: '.modal .btn-cancel' }).click();
      await until(() => driver.executeScript('return !document.querySelector(".modal")'), 3000, 'the settings close');
    } finally {
      await setViewport(driver, 1400, 900);
    }
  });
});
