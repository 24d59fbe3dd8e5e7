// Pointer behaviour of the tab bar and the note cards in the real window,
// with real X mouse events: live reordering of tabs, the tab menu at the
// pointer, and the card menu moving a note to another tab.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeDataHome, page, startProgram, until } from './frame-support.mjs';
import { clickAt, clickText, dragThrough, pointOf, texts, writeWorkspace } from './notes-support.mjs';

const tabTitles = (driver, side) => texts(driver, `.tab[data-tab-type="${side}"] .tab-title`);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const waitFor = (fn, what) => until(fn, 5000, what);
// Where a menu was placed (its style, not its box: it scales in as it appears).
const menuPlace = (driver, sel) =>
  page(driver, '(sel) => { const m = document.querySelector(sel); return { x: parseFloat(m.style.left), y: parseFloat(m.style.top) }; }', sel);
const tabSel = (side, i) => `.tab[data-tab-type="${side}"]:nth-child(${i + 1})`;

describe('tabs and cards under the real mouse', () => {
  let data;
  let app;
  before(async () => {
    data = makeDataHome('orv-e2e-reorder-');
    const files = ['a.txt', 'b.txt', 'c.txt', 'todo.txt'].map((f) => path.join(data.home, f));
    writeFileSync(files[0], '[2024-05-01 10:00]\n[# id=n1 #]\nfirst\n\n[2024-05-01 11:00]\n[# id=n2 #]\nsecond');
    writeFileSync(files[1], '');
    writeFileSync(files[2], '');
    writeFileSync(files[3], 'a task\n');
    const tab = (id, p, type) => ({ id, path: p, title: path.basename(p), isModified: false, scrollPosition: 0, type });
    writeWorkspace(data.appData, {
      leftTabs: [tab('L1', files[3], 'todo')],
      rightTabs: [tab('a', files[0], 'notes'), tab('b', files[1], 'notes'), tab('c', files[2], 'notes')],
      activeLeftTab: 'L1',
      activeRightTab: 'a',
    });
    app = await startProgram(data.home);
    await waitFor(async () => (await texts(app.driver, '.note-card')).length === 2, 'the restored notes');
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  test('a tab dragged over the others moves at once; over the other bar nothing changes', async () => {
    const { driver } = app;
    const from = await pointOf(driver, tabSel('right', 0));
    const overB = await pointOf(driver, tabSel('right', 1));
    const overC = await pointOf(driver, tabSel('right', 2));
    const left = await pointOf(driver, tabSel('left', 0));
    await dragThrough(from, [{ x: from.x + 8, y: from.y }, overB, overC, left]);
    await waitFor(async () => same(await tabTitles(driver, 'right'), ['b.txt', 'c.txt', 'a.txt']), 'the live order');
    assert.deepEqual(await tabTitles(driver, 'left'), ['todo.txt']);
    const selectable = await page(driver, '() => document.body.style.userSelect');
    assert.equal(selectable, '');
  });

  test('the tab menu opens at the pointer and moves the tab; a click elsewhere hides it', async () => {
    const { driver } = app;
    const at = await pointOf(driver, tabSel('right', 0));
    await clickAt(at, 3);
    const menu = await menuPlace(driver, '.tab-context-menu');
    assert.ok(Math.abs(menu.x - at.x) <= 1 && Math.abs(menu.y - at.y) <= 1, `menu at ${JSON.stringify(menu)}, pointer at ${JSON.stringify(at)}`);
    await clickText(driver, '.tab-context-menu .menu-item', 'Переместить вправо →');
    await waitFor(async () => same(await tabTitles(driver, 'right'), ['c.txt', 'b.txt', 'a.txt']), 'the move');

    await clickAt(await pointOf(driver, tabSel('right', 2)), 3);
    await clickAt(await pointOf(driver, '.notes-panel .notes-list'));
    assert.equal((await texts(driver, '.tab-context-menu')).length, 0);
  });

  test('the card menu lists both sides\' tabs and moves a note to another notes tab', async () => {
    const { driver } = app;
    await clickAt(await pointOf(driver, tabSel('right', 2))); // a.txt, holding the notes
    await waitFor(async () => (await texts(driver, '.note-card')).length === 2, 'the notes of a.txt');
    await clickAt(await pointOf(driver, '.note-card .note-content', { index: 1 }), 3);
    assert.deepEqual(await texts(driver, '.note-context-menu .note-menu-item'), [
      'Перенести в активные задачи',
      'Сортировка…',
      'c.txt',
      'b.txt',
      'a.txt',
      'todo.txt',
    ]);
    // A right click on another card moves the menu there.
    const first = await pointOf(driver, '.note-card .note-content', { index: 0 });
    await clickAt(first, 3);
    const menu = await menuPlace(driver, '.note-context-menu');
    assert.ok(Math.abs(menu.y - first.y) <= 1, `menu at ${JSON.stringify(menu)}, pointer at ${JSON.stringify(first)}`);
    await clickText(driver, '.note-context-menu .note-menu-item', 'b.txt');
    await waitFor(async () => same(await texts(driver, '.note-content'), ['second']), 'the note moved away');
    assert.deepEqual(await tabTitles(driver, 'right'), ['c.txt', '* b.txt', '* a.txt']);
  });
});
