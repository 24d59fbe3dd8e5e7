// The task and notes panels' overlays in the real window, with real X mouse
// and keys: the row and card menus, the delete confirmation (Tab then Return
// reaches nothing behind it), the toolbar's pop-up lists, and the inline
// editors (focused when they open, left unsaved by Escape).
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { makeDataHome, page, setViewport, startProgram, until, windowId } from './frame-support.mjs';
import { clickOn, clickText, texts, writeWorkspace, xdo } from './notes-support.mjs';
import { doubleClickAt, screenPoint } from './tasks-support.mjs';

const TASKS = '2024-01-01 first task +home\n2024-01-01 second task @shop\n';
const NOTES = '[2024-05-01 10:00]\n[# id=n1 mod=2024-05-01-10:00:00 #]\nfirst note\n\n[2024-05-02 11:00]\n[# id=n2 mod=2024-05-02-11:00:00 #]\nsecond note\n';

/** Real key presses, sent to the program's window. */
async function keys(...names) {
  xdo('windowfocus', '--sync', await windowId());
  for (const k of names) {
    xdo('key', k);
    await sleep(120);
  }
}
async function typeText(text) {
  xdo('windowfocus', '--sync', await windowId());
  xdo('type', '--delay', '20', text);
  await sleep(150);
}

/** The focused element: its class and its value or text. */
const focused = (driver) =>
  page(driver, `() => { const a = document.activeElement; return a ? [a.getAttribute('class') || a.tagName, a.value ?? a.textContent] : null; }`);
/** Waits for the focus to be on the element described (class, and value or text). */
const focusOn = (driver, ...want) =>
  until(async () => JSON.stringify((await focused(driver))?.slice(0, want.length)) === JSON.stringify(want), 3000, `the focus on ${want.join(' ')}`);
const present = (driver, css) => page(driver, '(css) => !!document.querySelector(css)', css);
const waitShown = (driver, css, shown = true) => until(async () => (await present(driver, css)) === shown, 3000, `${css} ${shown ? 'shown' : 'gone'}`);
const taskTexts = (driver) => texts(driver, '.task-list .task-row .task-description');
const noteTexts = (driver) => texts(driver, '.note-card .note-content');

describe('overlays and editors by keyboard in the real window', () => {
  let data;
  let app;
  let taskFile;
  let notesFile;
  before(async () => {
    data = makeDataHome('orv-e2e-overlays-');
    taskFile = path.join(data.home, 'todo.txt');
    notesFile = path.join(data.home, 'notes.txt');
    writeFileSync(taskFile, TASKS);
    writeFileSync(notesFile, NOTES);
    writeWorkspace(data.appData, {
      leftTabs: [{ id: 'l1', path: taskFile, title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' }],
      rightTabs: [{ id: 'r1', path: notesFile, title: 'notes.txt', isModified: false, scrollPosition: 0, type: 'notes' }],
      activeLeftTab: 'l1',
      activeRightTab: 'r1',
    });
    app = await startProgram(data.home);
    await setViewport(app.driver, 1200, 800);
    await until(async () => (await taskTexts(app.driver)).length === 2 && (await noteTexts(app.driver)).length === 2, 10000, 'both files read');
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  test('the row menu takes the focus, the arrow keys move in it and Escape closes it', async () => {
    const { driver } = app;
    await clickOn(driver, '.task-list .task-row .task-description', { button: 3 });
    await waitShown(driver, '.task-context-menu');
    await focusOn(driver, 'task-context-menu context-menu');
    await keys('Down');
    await focusOn(driver, 'task-menu-item', 'Перенести в активные заметки');
    await keys('Escape');
    await waitShown(driver, '.task-context-menu', false);
    assert.deepEqual(await taskTexts(driver), ['first task', 'second task']);
  });

  test('the card menu closes on Escape and on a click on its own heading', async () => {
    const { driver } = app;
    await clickOn(driver, '.note-card .note-content', { button: 3 });
    await waitShown(driver, '.note-context-menu');
    await keys('Escape');
    await waitShown(driver, '.note-context-menu', false);
    await clickOn(driver, '.note-card .note-content', { button: 3 });
    await waitShown(driver, '.note-context-menu');
    await clickText(driver, '.note-menu-heading', 'Вкладки задач:');
    await waitShown(driver, '.note-context-menu', false);
    assert.deepEqual(await noteTexts(driver), ['first note', 'second note']);
  });

  test('with the delete confirmation open, Tab then Return reaches only its "Отмена"; Escape cancels too', async () => {
    const { driver } = app;
    const completed = () => page(driver, `() => document.querySelectorAll('.task-list .task-row.completed').length`);
    // The click leaves the focus on the first row's trash button: a Tab that
    // left the dialog would reach the second row's check box.
    await clickOn(driver, '.task-list .task-row .task-delete-btn');
    await waitShown(driver, '.confirm-box');
    await keys('Tab', 'Return');
    await waitShown(driver, '.confirm-box', false);
    assert.deepEqual(await taskTexts(driver), ['first task', 'second task']);
    assert.equal(await completed(), 0);
    await focusOn(driver, 'task-delete-btn', '');

    await clickOn(driver, '.task-list .task-row .task-delete-btn', { index: 1 });
    await waitShown(driver, '.confirm-box');
    await keys('Escape');
    await waitShown(driver, '.confirm-box', false);
    assert.deepEqual(await taskTexts(driver), ['first task', 'second task']);
    assert.equal(readFileSync(taskFile, 'utf8'), TASKS);
  });

  test('the tag filter list and the sort menu close on Escape, the focus back on their button', async () => {
    const { driver } = app;
    await clickOn(driver, '.filter-btn');
    await waitShown(driver, '.filter-menu');
    await keys('Tab');
    await focusOn(driver, 'tag-option', '+home');
    await keys('Escape');
    await waitShown(driver, '.filter-menu', false);
    await focusOn(driver, 'toolbar-btn filter-btn');
    assert.equal(await page(driver, '() => document.querySelectorAll(".filter-chip").length'), 0);

    await clickOn(driver, '.sort-btn');
    await waitShown(driver, '.sort-menu');
    await keys('Escape');
    await waitShown(driver, '.sort-menu', false);
  });

  test('the editors take the focus as they open; Escape leaves the task and note editors unsaved', async () => {
    const { driver } = app;
    await doubleClickAt(await screenPoint(driver, '.task-list .task-row .task-description'));
    await waitShown(driver, '.task-edit-textarea');
    await focusOn(driver, 'task-edit-textarea', 'first task');
    await typeText(' more');
    await focusOn(driver, 'task-edit-textarea', 'first task more');
    await keys('Escape');
    await waitShown(driver, '.task-edit-textarea', false);
    assert.deepEqual(await taskTexts(driver), ['first task', 'second task']);

    await clickOn(driver, '.note-card .note-btn-edit');
    await waitShown(driver, '.note-edit-textarea');
    await typeText(' more');
    await focusOn(driver, 'note-edit-textarea', 'first note more');
    await keys('Escape');
    await waitShown(driver, '.note-edit-textarea', false);
    assert.deepEqual(await noteTexts(driver), ['first note', 'second note']);
    await focusOn(driver, 'note-btn note-btn-edit');

    await clickText(driver, '.notes-panel .btn-add-note', '+ Новая заметка');
    await waitShown(driver, '.note-add-textarea');
    await typeText('typed at once');
    await focusOn(driver, 'note-add-textarea', 'typed at once');
    assert.equal(readFileSync(notesFile, 'utf8'), NOTES);
  });
});

describe('a long list keeps the rows of its open editor and menu', () => {
  let data;
  let app;
  before(async () => {
    data = makeDataHome('orv-e2e-overlays-long-');
    const file = path.join(data.home, 'long.txt');
    writeFileSync(file, Array.from({ length: 400 }, (_, i) => `2024-01-01 task ${i + 1}\n`).join(''));
    writeWorkspace(data.appData, {
      leftTabs: [{ id: 'l1', path: file, title: 'long.txt', isModified: false, scrollPosition: 0, type: 'todo' }],
      activeLeftTab: 'l1',
    });
    app = await startProgram(data.home);
    await setViewport(app.driver, 1200, 800);
    await until(async () => (await taskTexts(app.driver))[0] === 'task 1', 10000, 'the file read');
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  test('scrolled to the end and back, the edited and the menu rows stay rendered with what was typed', async () => {
    const { driver } = app;
    await doubleClickAt(await screenPoint(driver, '.task-list .task-row .task-description'));
    await waitShown(driver, '.task-edit-textarea');
    await typeText(' kept');
    await clickOn(driver, '.task-list .task-row .task-description', { button: 3 });
    await waitShown(driver, '.task-context-menu');
    const rowsOf = () =>
      page(
        driver,
        `async () => {
          const list = document.querySelector('.task-list');
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          return {
            rendered: document.querySelectorAll('.task-list .task-row').length,
            editor: document.querySelector('.task-edit-textarea')?.value ?? null,
            menuRow: document.querySelector('.task-list .task-row[aria-posinset="2"] .task-description')?.textContent ?? null,
            menu: !!document.querySelector('.task-context-menu'),
            end: list.scrollTop + list.clientHeight >= list.scrollHeight - 1,
          };
        }`,
      );
    await until(
      async () => {
        await page(driver, `async () => { const l = document.querySelector('.task-list'); l.scrollTop = l.scrollHeight; }`);
        return (await rowsOf()).end;
      },
      10000,
      'the end of the list',
    );
    const s = await rowsOf();
    assert.ok(s.rendered < 100, `a window of rows (${s.rendered})`);
    assert.deepEqual([s.editor, s.menuRow, s.menu], ['task 1 kept', 'task 2', true]);
    await keys('Escape');
    await waitShown(driver, '.task-context-menu', false);
    await page(driver, `async () => { document.querySelector('.task-list').scrollTop = 0; }`);
    assert.equal((await rowsOf()).editor, 'task 1 kept');
  });
});
