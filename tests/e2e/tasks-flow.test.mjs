// The task panel in the real program: a todo.txt opened at start, a task
// added, one edited, a recurring one completed, one deleted, then synced,
// and the file's bytes on disk checked.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { makeDataHome, page, run, setViewport, startProgram, until } from './frame-support.mjs';
import { doubleClickAt, moveTo, screenPoint, workspaceWithTaskFile } from './tasks-support.mjs';

const rows = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.task-list .task-row .task-description')].map((e) => e.textContent)`);

function utcDate(offsetDays = 0) {
  return new Date(Date.now() + offsetDays * 86400000).toISOString().slice(0, 10);
}

describe('the task panel in the real window', () => {
  let app;
  let data;
  let file;
  before(async () => {
    data = makeDataHome('orv-e2e-tasks-');
    file = path.join(data.home, 'todo.txt');
    writeFileSync(file, '(B) 2024-01-01 water plants +home due:2024-01-05 rec:1w\n2024-01-01 buy milk @shop\n2024-01-01 old thing\n');
    workspaceWithTaskFile(data.appData, file);
    app = await startProgram(data.home);
    await setViewport(app.driver, 1200, 800);
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  test('open, add, edit, complete a recurring task, delete, sync: the file on disk', async () => {
    const { driver } = app;
    await until(async () => (await rows(driver)).length === 3, 10000, 'the file read at start');
    assert.deepEqual(await rows(driver), ['water plants', 'buy milk', 'old thing']);

    // Add with Enter.
    const add = await driver.findElement({ css: '.add-textarea' });
    await add.sendKeys('call mom +family', Key.ENTER);
    await until(async () => (await rows(driver))[0] === 'call mom', 3000, 'the added task');
    assert.equal(await add.getAttribute('value'), '');

    // Edit in place: a real double click, new text, Ctrl+Enter.
    await doubleClickAt(await screenPoint(driver, '.task-list .task-row:nth-child(4) .task-description'));
    const editor = await driver.wait(() => driver.findElements({ css: '.task-edit-textarea' }).then((e) => e[0]), 3000, 'the editor');
    await editor.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('renamed thing')
      .keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await until(async () => (await rows(driver)).includes('renamed thing'), 3000, 'the edit saved');

    // Complete the recurring task: it leaves the active list and its renewed
    // copy (which keeps the file position) takes its place.
    const water = await driver.findElement({ css: '.task-list .task-row:nth-child(2) .task-checkbox' });
    await water.click();
    await until(async () => (await rows(driver)).join('|') === 'call mom|water plants|buy milk|renamed thing', 3000, 'the renewed copy');

    // Delete with the confirmation.
    await driver.findElement({ css: '.task-list .task-row:nth-child(3) .task-delete-btn' }).click();
    const confirm = await driver.wait(() => driver.findElements({ css: '.confirm-box .btn-danger' }).then((e) => e[0]), 3000, 'the dialog');
    await confirm.click();
    await until(async () => (await rows(driver)).join('|') === 'call mom|water plants|renamed thing', 3000, 'the deletion');
    assert.equal(await driver.findElement({ css: '.task-counter' }).getText(), '3 из 4');

    // Sync writes the modified file.
    await driver.findElement({ css: '.sidebar [title="Синхронизировать"]' }).click();
    const today = utcDate();
    const next = utcDate(7);
    const text = await until(
      () => {
        const t = readFileSync(file, 'utf8');
        return t.startsWith('(B) ' + today) ? t : null;
      },
      5000,
      'the file written',
    );
    const lines = text.split('\n');
    assert.equal(lines.pop(), '', 'a line end after the last line');
    const patterns = [
      `^\\(B\\) ${today} water plants \\+home due:${next} rec:1w mod:\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d id:\\d{17}$`,
      `^${today} call mom \\+family mod:\\S+ id:\\d{17}$`,
      // Lines written for the first time get identifiers of the system's form, never the file's path.
      `^x ${today} \\(B\\) 2024-01-01 water plants \\+home due:2024-01-05 rec:1w mod:\\S+ id:\\d{17}$`,
      `^2024-01-01 renamed thing mod:\\S+ id:\\d{17}$`,
    ];
    assert.equal(lines.length, 4, text);
    lines.forEach((line, i) => assert.match(line, new RegExp(patterns[i])));
  });

  test('the add text area grows with its lines up to 70 % of the window height', async () => {
    const { driver } = app;
    const add = await driver.findElement({ css: '.add-textarea' });
    const height = () => driver.executeScript(`return document.querySelector('.add-textarea').getBoundingClientRect().height`);
    const one = await height();
    // Shift+Enter breaks the line (modifier chords need the actions API here).
    const lines = async (n) => {
      let a = driver.actions();
      for (let i = 0; i < n; i++) a = a.keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).sendKeys('x');
      await a.perform();
    };
    await add.click();
    await add.sendKeys('a');
    await lines(2);
    assert.equal(await add.getAttribute('value'), 'a\nx\nx');
    const three = await height();
    assert.ok(three > one + 20, `three lines ${three} px, one line ${one} px`);
    await lines(40);
    const cap = await driver.executeScript('return window.innerHeight * 0.7');
    const many = await height();
    assert.ok(Math.abs(many - cap) <= 2, `capped at ${many} px, 70 % is ${cap} px`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
    assert.equal(await add.getAttribute('value'), '');
    assert.ok((await height()) <= one + 1, 'back to one line');
  });

  test('the calendar handle dragged 100 px down from the week view switches to the month once', async () => {
    const { driver } = app;
    await driver.findElement({ css: '[title="Календарь"]' }).click();
    await driver.wait(() => driver.findElements({ css: '.calendar-panel' }).then((e) => e.length > 0), 3000);
    await driver.findElement({ xpath: "//div[contains(@class,'cal-view-toggle')]/button[.='Неделя']" }).click();
    const cells = () => driver.executeScript(`return document.querySelectorAll('.cal-cell').length`);
    await until(async () => (await cells()) === 7, 2000, 'the week view');
    const start = await screenPoint(driver, '.cal-handle');
    await moveTo(start);
    await run('xdotool', ['mousedown', '1']);
    for (const dy of [20, 60, 100, 160]) await moveTo({ x: start.x, y: start.y + dy });
    await until(async () => (await cells()) === 42, 2000, 'the month view');
    // Going back up in the same drag changes nothing more.
    await moveTo({ x: start.x, y: start.y - 80 });
    await run('xdotool', ['mouseup', '1']);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await cells(), 42);
    assert.equal(await driver.executeScript('return document.body.style.userSelect'), '');
    await driver.findElement({ css: '[title="Скрыть календарь"]' }).click();
  });

  // WebKitGTK makes no Touch objects from script, so touch events are
  // dispatched as plain events carrying the touch lists the handlers read;
  // the timers, handlers and rendering are the engine's own.
  test('touches in the engine: a 500 ms hold opens the row menu, a calendar swipe browses and switches', async () => {
    const { driver } = app;
    const r = await page(
      driver,
      `async () => {
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        const touch = (el, type, x, y) => {
          const e = new Event(type, { bubbles: true, cancelable: true });
          const list = [{ identifier: 1, target: el, clientX: x, clientY: y }];
          Object.defineProperty(e, 'touches', { value: type === 'touchend' ? [] : list });
          Object.defineProperty(e, 'changedTouches', { value: list });
          el.dispatchEvent(e);
        };
        const row = document.querySelector('.task-list .task-row');
        touch(row, 'touchstart', 50, 60);
        await sleep(300);
        const early = !!document.querySelector('.task-context-menu');
        await sleep(300);
        const menu = document.querySelector('.task-context-menu');
        const at = menu && [menu.style.left, menu.style.top];
        touch(row, 'touchend', 50, 60);
        document.body.click();
        // A finger that moves before 500 ms opens nothing.
        touch(row, 'touchstart', 50, 60);
        await sleep(100);
        touch(row, 'touchmove', 50, 70);
        await sleep(600);
        const moved = !!document.querySelector('.task-context-menu');
        document.querySelector('[title="Календарь"]').click();
        await sleep(100);
        const cal = document.querySelector('.calendar-panel');
        const title = () => document.querySelector('.cal-title').textContent;
        const before = title();
        touch(cal, 'touchstart', 200, 100); touch(cal, 'touchend', 130, 110);
        await sleep(50);
        const browsed = title() !== before;
        touch(cal, 'touchstart', 200, 100); touch(cal, 'touchend', 200, 45);
        await sleep(50);
        const week = document.querySelectorAll('.cal-cell').length;
        document.querySelector('[title="Скрыть календарь"]').click();
        return { early, at, moved, browsed, week };
      }`,
    );
    assert.deepEqual(r, { early: false, at: ['50px', '60px'], moved: false, browsed: true, week: 7 });
  });
});
