// The first use of a server, end to end against rclone and Apache: on an
// installation that has never synchronised, the WebDAV settings are entered
// in the dialog, a server file is opened through the browser, edited and
// closed with a synchronisation. The edit reaches the server and no conflict
// copy is made on either side.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { makeDataHome, restoreEnded, startProgram, until } from './frame-support.mjs';
import { clickOn, clickText, startDav, texts, writeWorkspace } from './notes-support.mjs';

const PLAN = '[2024-05-01 10:00]\n[# id=p1 mod=2024-05-01-10:00:00 #]\nserver note';

const rightTabs = (driver) => texts(driver, '.tab[data-tab-type="right"] .tab-title');
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const readOr = (p) => (existsSync(p) ? readFileSync(p, 'utf8') : '');
const waitFor = (fn, what, ms = 20000) => until(fn, ms, what);
const conflictCopies = (dir) => (existsSync(dir) ? readdirSync(dir).filter((n) => n.includes('.conflict-')) : []);

const fieldAfter = (label) =>
  `[...document.querySelectorAll('.modal .field-label')].find((l) => l.firstChild.textContent === ${JSON.stringify(label)})?.querySelector('input')`;

for (const kind of ['rclone', 'apache']) {
  describe(`the first use of ${kind}`, () => {
    let dav;
    let data;
    let app;
    beforeEach(async () => {
      dav = await startDav(kind);
      writeFileSync(path.join(dav.dataDir, 'plan.txt'), PLAN);
      dav.owned(dav.dataDir);
      data = makeDataHome(`orv-e2e-first-${kind}-`);
      // A workspace without a server: the restore synchronises nothing.
      writeWorkspace(data.appData, { settings: {} });
    });
    afterEach(async () => {
      await app?.close();
      app = undefined;
      data?.remove();
      await dav?.stop();
    });

    test('a server file opened, edited and closed with "Да" reaches the server without a conflict copy', async () => {
      app = await startProgram(data.home);
      const { driver } = app;
      await restoreEnded(driver);

      await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
      await waitFor(() => driver.executeScript(`return !!${fieldAfter('URL:')}`), 'the settings dialog');
      await (await driver.executeScript(`return ${fieldAfter('URL:')}`)).sendKeys(dav.url);
      await (await driver.executeScript(`return ${fieldAfter('Логин:')}`)).sendKeys(dav.user);
      await (await driver.executeScript(`return ${fieldAfter('Пароль:')}`)).sendKeys(dav.pass);
      await driver.findElement({ css: '.modal .actions .btn-save' }).click();
      await waitFor(() => driver.executeScript('return !document.querySelector(".overlay")'), 'the dialog closed');
      assert.equal(existsSync(path.join(data.appData, 'sync-state.json')), false, 'no synchronisation before the open');

      await clickOn(driver, '.tab-bar .tool-btn[title="Открыть из WebDAV"]', { index: 1 });
      await waitFor(async () => same(await texts(driver, '.webdav-entry .entry-name'), ['plan.txt']), 'the listing');
      await clickText(driver, '.webdav-entry .entry-name', 'plan.txt');
      await waitFor(async () => same(await rightTabs(driver), ['plan.txt']), 'the opened tab');
      assert.deepEqual(await texts(driver, '.notes-panel .note-content'), ['server note']);

      await clickText(driver, '.notes-panel .btn-add-note', '+ Новая заметка');
      await driver.findElement({ css: '.note-add-textarea' }).sendKeys('added here');
      await clickText(driver, '.note-add-form button', 'Сохранить');
      await waitFor(async () => same(await rightTabs(driver), ['* plan.txt']), 'the modified mark');
      await clickOn(driver, '.tab[data-tab-type="right"] .tab-close');
      await waitFor(async () => same(await texts(driver, '.tab-dialog-title'), ['Синхронизировать файлы?']), 'the dialog');
      await clickText(driver, '.tab-dialog button', 'Да');
      await waitFor(async () => (await rightTabs(driver)).length === 0, 'the closed tab');

      const server = path.join(dav.dataDir, 'plan.txt');
      await waitFor(() => readOr(server).includes('added here'), 'the edit on the server');
      assert.ok(readOr(server).includes('server note'));
      const mirror = path.join(data.appData, 'notes-sync');
      assert.deepEqual(conflictCopies(mirror), []);
      assert.deepEqual(conflictCopies(dav.dataDir), []);
    });
  });
}
