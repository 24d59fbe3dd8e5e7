// A todo.txt that another program writes while it is open in the real
// window, with auto-refresh every 2 s: an open edit still saves the line it
// was opened on, and an unsaved addition is joined with the other program's
// change rather than written over it. The file's bytes on disk are checked.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { makeDataHome, setViewport, startProgram, until } from './frame-support.mjs';
import { settingsWith } from './settings.mjs';
import { doubleClickAt, screenPoint, workspaceWithTaskFile } from './tasks-support.mjs';

const rows = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.task-list .task-row .task-description')].map((e) => e.textContent)`);
const toasts = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.toast .toast-message')].map((e) => e.textContent)`);

/** The file's lines without the mod: and id: words this program writes (its ids must be of its own form). */
const lines = (file) =>
  readFileSync(file, 'utf8')
    .replace(/\n$/, '')
    .split('\n')
    .map((l) => l.replace(/ id:\d{17}$/, '').replace(/ mod:\S+/, ''));

const ABC = '2024-01-01 alpha\n2024-01-01 beta\n2024-01-01 gamma';

describe('a task file another program writes while it is open', () => {
  let app;
  let data;
  let file;
  before(async () => {
    data = makeDataHome('orv-e2e-shared-');
    file = path.join(data.home, 'todo.txt');
    writeFileSync(file, ABC);
    workspaceWithTaskFile(data.appData, file, { settings: settingsWith({ theme: 'light', autoRefreshEnabled: true, autoRefreshDelay: 2 }) });
    app = await startProgram(data.home);
    await setViewport(app.driver, 1200, 800);
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  test('an edit open across a re-read saves the line it was opened on', async () => {
    const { driver } = app;
    await until(async () => (await rows(driver)).join('|') === 'alpha|beta|gamma', 10000, 'the file read at start');
    await doubleClickAt(await screenPoint(driver, '.task-list .task-row:nth-child(2) .task-description'));
    const editor = await driver.wait(() => driver.findElements({ css: '.task-edit-textarea' }).then((e) => e[0]), 3000, 'the editor');
    await editor.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('beta EDITED').perform();
    writeFileSync(file, '2024-01-01 inserted\n' + ABC);
    await until(async () => (await rows(driver))[0] === 'inserted', 6000, 'the re-read showing the inserted line');
    await sleep(2500);
    // The row being edited shows its editor.
    assert.deepEqual(await rows(driver), ['inserted', 'alpha', 'gamma']);
    await driver.findElement({ css: '.task-editor .btn-save' }).click();
    await until(
      () => lines(file).join('|') === '2024-01-01 inserted|2024-01-01 alpha|2024-01-01 beta EDITED|2024-01-01 gamma',
      6000,
      'the edit written to beta: ' + readFileSync(file, 'utf8'),
    );
    assert.deepEqual(await rows(driver), ['inserted', 'alpha', 'beta EDITED', 'gamma']);
  });

  test('a task added here and a line added there both reach the file, and the window says so', async () => {
    const { driver } = app;
    const add = await driver.findElement({ css: '.add-textarea' });
    // Both within one refresh period: the addition is not yet written when the other program writes.
    await add.sendKeys('mine', Key.ENTER);
    const before = readFileSync(file, 'utf8');
    writeFileSync(file, before.replace(/\n?$/, '\n') + '2024-01-01 theirs\n');
    const text = await until(
      () => {
        const l = lines(file);
        return l.some((x) => x.endsWith(' mine')) ? l : null;
      },
      6000,
      'the addition written',
    );
    assert.deepEqual(text.slice(1), ['2024-01-01 inserted', '2024-01-01 alpha', '2024-01-01 beta EDITED', '2024-01-01 gamma', '2024-01-01 theirs']);
    assert.match(text[0], /^\d{4}-\d\d-\d\d mine$/);
    assert.ok(
      (await toasts(driver)).includes(`Файл ${file} изменила другая программа: её изменения объединены с вашими.`),
      (await toasts(driver)).join('\n'),
    );
    await until(async () => (await rows(driver)).includes('theirs'), 4000, 'the joined list shown');
  });

  test('a file rewritten in another encoding is left as it is and the addition is kept', async () => {
    const { driver } = app;
    const add = await driver.findElement({ css: '.add-textarea' });
    await add.sendKeys('second', Key.ENTER);
    const cp1251 = Buffer.from('2024-01-01 \xef\xee\xea\xf3\xef\xea\xe8', 'latin1');
    writeFileSync(file, cp1251);
    await until(
      async () => (await toasts(driver)).some((t) => t.startsWith(`Не удалось прочитать файл ${file}`)),
      6000,
      'the toast about the file',
    );
    await sleep(2500);
    assert.deepEqual(readFileSync(file), cp1251);
    assert.ok((await rows(driver)).includes('second'));
  });
});
