// Drag and drop with the real mouse (X events through xdotool) in the real
// window: reordering within a tab, moving to another tab and converting
// across the panels, each carried through to the files on disk.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { descriptions, fileWhere, noteTexts, page, pointIn, run, startOnWorkspace, syncNow, taskTexts, until } from './dnd-support.mjs';

const rowOf = (kind, n) => (kind === 'task' ? `.task-list .task-row:nth-child(${n})` : `.note-card:nth-child(${n})`);

describe('mouse drags in the real window', () => {
  let ctx;
  before(async () => {
    ctx = await startOnWorkspace({
      files: {
        'a.txt': 'one\ntwo\nthree\n',
        'b.txt': 'bee\n',
        'notes.txt': '[2024-05-01 10:00]\nfirst note\n',
      },
      leftTabs: [
        { id: 'L1', file: 'a.txt' },
        { id: 'L2', file: 'b.txt' },
      ],
      rightTabs: [{ id: 'R1', file: 'notes.txt' }],
    });
    await until(async () => (await taskTexts(ctx.app.driver)).length === 3, 10000, 'the tasks of a.txt');
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
  });

  const state = (driver) =>
    page(
      driver,
      `async () => ({
        ghost: document.querySelector('.drag-ghost')?.textContent ?? null,
        lines: [...document.querySelectorAll('.drop-line-top, .drop-line-bottom')].map((e) => [e.className.includes('bottom') ? 'bottom' : 'top', e.querySelector('.task-description, .note-content')?.textContent]),
        activeTabs: [...document.querySelectorAll('.tab.active .tab-title')].map((e) => e.textContent),
        selecting: document.body.style.webkitUserSelect || document.body.style.userSelect || '',
      })`,
    );

  test('a press that moves less than 6 px is a click: no ghost, no change', async () => {
    const { driver } = ctx.app;
    const p = await pointIn(driver, rowOf('task', 1));
    await ctx.mouse.dragTo(p, { x: p.x + 4, y: p.y + 3 }, 2);
    assert.equal((await state(driver)).ghost, null);
    await ctx.mouse.up();
    assert.deepEqual(await taskTexts(driver), ['one', 'two', 'three']);
  });

  test('a task dragged within its tab shows the ghost and drop line, and lands where it shows', async () => {
    const { driver } = ctx.app;
    const from = await pointIn(driver, rowOf('task', 1));
    const upper = await pointIn(driver, rowOf('task', 3), 0.25);
    await ctx.mouse.dragTo(from, upper);
    let s = await state(driver);
    assert.equal(s.ghost, 'Задача');
    assert.deepEqual(s.lines, [['top', 'three']]);
    assert.equal(s.selecting, 'none');
    const ghostAt = await page(driver, `async () => { const r = document.querySelector('.drag-ghost').getBoundingClientRect(); return [r.left, r.top]; }`);
    assert.deepEqual(ghostAt.map(Math.round), [Math.round(upper.x + 14), Math.round(upper.y + 14)]);

    const lower = await pointIn(driver, rowOf('task', 3), 0.8);
    await ctx.mouse.move(lower.x, lower.y);
    s = await state(driver);
    assert.deepEqual(s.lines, [['bottom', 'three']]);
    await ctx.mouse.up();
    s = await state(driver);
    assert.deepEqual([s.ghost, s.lines, s.selecting], [null, [], '']);
    assert.deepEqual(await taskTexts(driver), ['two', 'three', 'one']);
    await syncNow(driver);
    await fileWhere(ctx.paths['a.txt'], (t) => descriptions(t).join() === 'two,three,one', 'a.txt reordered');
  });

  test('hovering another task tab activates it; releasing over its list moves the task into that file', async () => {
    const { driver } = ctx.app;
    const from = await pointIn(driver, rowOf('task', 1));
    const tab = await pointIn(driver, '.tab[data-tab-id="L2"]');
    await ctx.mouse.dragTo(from, tab);
    const s = await until(async () => {
      const v = await state(driver);
      return v.activeTabs.includes('b.txt') && v;
    }, 3000, 'the hovered tab made active');
    assert.ok(s.activeTabs.includes('b.txt'));
    // The tab bar re-renders the tab it made active; the next move marks it again.
    await ctx.mouse.move(tab.x + 3, tab.y);
    assert.equal(await page(driver, `async () => document.querySelector('[data-tab-id="L2"]').classList.contains('tab-drop-target')`), true);
    const list = await pointIn(driver, rowOf('task', 1));
    await ctx.mouse.move(list.x, list.y);
    assert.equal(await page(driver, `async () => document.querySelector('[data-drop-panel="tasks"]').classList.contains('drop-target-active')`), true);
    await ctx.mouse.up();
    await until(async () => (await taskTexts(driver)).includes('two'), 3000, 'the task in b.txt');
    assert.deepEqual(await taskTexts(driver), ['two', 'bee']);
    await syncNow(driver);
    await fileWhere(ctx.paths['b.txt'], (t) => t.includes('two'), 'b.txt holding the task');
    await fileWhere(ctx.paths['a.txt'], (t) => !t.includes('two'), 'a.txt without the task');
    assert.deepEqual(descriptions(readFileSync(ctx.paths['a.txt'], 'utf8')), ['three', 'one']);
  });

  test('releasing a task on its own panel while its tab is active changes nothing', async () => {
    const { driver } = ctx.app;
    const before = await taskTexts(driver);
    const from = await pointIn(driver, rowOf('task', 1));
    const empty = await pointIn(driver, '[data-drop-panel="tasks"]', 0.95);
    await ctx.mouse.dragTo(from, empty);
    await ctx.mouse.up();
    assert.deepEqual(await taskTexts(driver), before);
  });

  test('a task dropped on the notes side becomes a note in the notes file', async () => {
    const { driver } = ctx.app;
    const from = await pointIn(driver, rowOf('task', 1));
    const notes = await pointIn(driver, '[data-drop-panel="notes"]', 0.9);
    await ctx.mouse.dragTo(from, notes);
    await ctx.mouse.up();
    await until(async () => (await noteTexts(driver)).length === 2, 3000, 'the new note');
    assert.deepEqual(await noteTexts(driver), ['two', 'first note']);
    await syncNow(driver);
    const text = await fileWhere(ctx.paths['notes.txt'], (t) => t.includes('two'), 'notes.txt holding the note');
    assert.match(text, /^\[\d{4}-\d\d-\d\d \d\d:\d\d\]\n(\[#.*#\]\n)?two\n/);
    await fileWhere(ctx.paths['b.txt'], (t) => !t.includes('two'), 'b.txt without the task');
  });
});

describe('drops on an empty side and drags in sort mode', () => {
  let ctx;
  before(async () => {
    ctx = await startOnWorkspace({
      files: { 'notes.txt': '[2024-05-01 10:00]\nfirst note\n\n[2024-05-02 11:00]\nsecond note\n' },
      rightTabs: [{ id: 'R1', file: 'notes.txt' }],
    });
    await until(async () => (await noteTexts(ctx.app.driver)).length === 2, 10000, 'the notes');
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
  });

  const tabTitles = (driver) =>
    page(driver, `async () => [...document.querySelectorAll('.tab[data-tab-type="left"]')].map((t) => [t.querySelector('.tab-title').textContent, t.classList.contains('active')])`);

  test('a note dropped on the task side without a tab opens a new unsaved task tab holding it', async () => {
    const { driver } = ctx.app;
    const from = await pointIn(driver, rowOf('note', 1));
    const empty = await pointIn(driver, '.panel-body[data-drop-panel="tasks"]');
    await ctx.mouse.dragTo(from, empty);
    assert.equal(await page(driver, `async () => document.querySelector('.panel-body[data-drop-panel="tasks"]')?.classList.contains('drop-target-active')`), true);
    await ctx.mouse.up();
    await until(async () => (await taskTexts(driver)).length === 1, 3000, 'the new task');
    assert.deepEqual(await taskTexts(driver), ['first note']);
    assert.deepEqual(await tabTitles(driver), [['* Новый todo.txt 1', true]]);
    assert.deepEqual(await noteTexts(driver), ['second note']);
  });

  test('in sort mode a dragged row neither marks nor activates a tab, and its drop there changes nothing', async () => {
    const { driver } = ctx.app;
    await page(driver, `async () => document.querySelector('.tab-bar .tool-btn[title="Новая вкладка"]').click()`);
    await until(async () => (await tabTitles(driver)).length === 2, 3000, 'a second task tab');
    const first = await pointIn(driver, '.tab[data-tab-type="left"]');
    await ctx.mouse.move(first.x, first.y);
    await run('xdotool', ['click', '1']);
    await until(async () => (await tabTitles(driver))[0][1], 3000, 'the first tab active');
    await run('xdotool', ['click', '3']);
    await driver.findElement({ xpath: `//*[contains(@class,"menu-item")][text()="Сортировка…"]` }).click();
    await until(() => page(driver, `async () => document.querySelector('.app-root').classList.contains('sort-mode')`), 3000, 'sort mode');
    assert.equal(await page(driver, `async () => !!document.querySelector('.sort-mode-overlay')`), true);

    const from = await pointIn(driver, rowOf('task', 1));
    const second = await pointIn(driver, '.tab[data-tab-type="left"]:nth-child(2)');
    await ctx.mouse.dragTo(from, second);
    await ctx.mouse.move(second.x + 3, second.y);
    assert.equal(await page(driver, `async () => document.querySelectorAll('.tab-drop-target').length`), 0);
    assert.deepEqual(await tabTitles(driver), [['* Новый todo.txt 1', true], ['Новый todo.txt 2', false]]);
    await ctx.mouse.up();
    assert.deepEqual(await taskTexts(driver), ['first note']);
    await page(driver, `async () => document.querySelector('.sort-mode-exit').click()`);
  });
});
