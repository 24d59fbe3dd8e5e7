// Closing the real window: an edit made just before closing in local mode
// survives a restart; in sync mode with unsent changes the page asks, and a
// run that reports errors keeps the window open.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, afterEach, before, describe, test } from 'node:test';

import { freePort, invoke } from './harness.mjs';
import {
  makeDataHome, page, requestClose, restoreEnded, startProgram, startWindowManager, until, windowId, workspacePath, writeWorkspace,
} from './frame-support.mjs';
import { DEFAULT_SETTINGS } from './settings.mjs';

const SETTINGS = DEFAULT_SETTINGS;

const taskTexts = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(".task-list .task-description")].map((e) => e.textContent)');

describe('closing the window', () => {
  let stopWm;
  let app;
  let data;
  before(async () => {
    stopWm = await startWindowManager();
  });
  after(async () => {
    await stopWm?.();
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
    data?.remove();
  });

  test('in local mode an edit made a moment before closing survives a restart', async () => {
    data = makeDataHome();
    app = await startProgram(data.home);
    await restoreEnded(app.driver);
    // A new task tab with a first task; its workspace writes are done after 1 s.
    await invoke(app.driver, 'automation_emit', { event: 'hotkey-task-insert', payload: 'первая' });
    await until(async () => (await taskTexts(app.driver)).includes('первая'), 5000, 'the first task');
    await sleep(1500);
    // The last edit's write is still a second away when the close request comes.
    await invoke(app.driver, 'automation_emit', { event: 'hotkey-task-insert', payload: 'последняя правка' });
    await until(async () => (await taskTexts(app.driver)).includes('последняя правка'), 2000, 'the last task');
    await requestClose();
    await until(async () => (await windowId()) === null, 6000, 'the window closes');
    await app.close();
    assert.match(readFileSync(workspacePath(data.appData), 'utf8'), /последняя правка/);

    app = await startProgram(data.home);
    await until(async () => (await taskTexts(app.driver)).includes('последняя правка'), 10000, 'the edit after the restart');
    assert.deepEqual((await taskTexts(app.driver)).sort(), ['первая', 'последняя правка'].sort());
  });

  test('sync mode with a modified tab asks; "Отмена" stays, a failed "Да" stays with the errors, "Нет" closes', async () => {
    data = makeDataHome();
    const todo = path.join(data.home, 'todo.txt');
    writeFileSync(todo, 'задача\n');
    const tab = { id: 't1', path: todo, title: 'todo.txt', isModified: true, scrollPosition: 0, type: 'todo' };
    writeWorkspace(data.appData, {
      leftTabs: [tab], rightTabs: [], activeLeftTab: 't1', activeRightTab: null, splitterPosition: 0.5,
      filters: [], searchQuery: '', tasks: {}, notes: {},
      // Nothing listens there: every synchronisation fails.
      settings: { ...SETTINGS, webdavUrl: `http://127.0.0.1:${await freePort()}/dav/` },
      calendar: { open: false, selectedDate: null, view: 'month' }, windowState: null,
    });
    app = await startProgram(data.home);
    const { driver } = app;
    await restoreEnded(driver);
    const dialog = () => driver.executeScript('const d = document.querySelector(".close-dialog"); return d && d.textContent');
    const click = (text) =>
      page(driver, `async (text) => [...document.querySelectorAll('.close-dialog button')].find((b) => b.textContent === text).click()`, text);

    await requestClose();
    await until(dialog, 5000, 'the question');
    assert.match(await dialog(), /^Синхронизировать файлы\?Внесены изменения, которые еще не отправлены на сервер/);
    await click('Отмена');
    await until(async () => !(await dialog()), 2000, 'the dialog closes');

    await requestClose();
    await until(dialog, 5000, 'the second question');
    await click('Да');
    const toast = await until(
      () => driver.executeScript('return [...document.querySelectorAll(".toast-error .toast-message")].map((t) => t.textContent).find((t) => t.includes("Ошибки: "))'),
      15000,
      'the error report',
    );
    assert.match(toast, /^Синхронизация завершена\n/);
    assert.equal(await dialog(), null);
    await sleep(500);
    assert.ok(await windowId(), 'the window stays open after a failed run');

    // Not approved: with a change still unsent, the next request asks again.
    await invoke(driver, 'automation_emit', { event: 'hotkey-task-insert', payload: 'ещё одна' });
    await until(async () => (await taskTexts(driver)).includes('ещё одна'), 5000, 'the new task');
    await requestClose();
    await until(dialog, 5000, 'the third question');
    await click('Нет');
    await until(async () => (await windowId()) === null, 6000, 'the window closes');
    assert.ok(existsSync(todo));
  });
});
