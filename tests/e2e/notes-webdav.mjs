// The remote-folder browser and the sync-mode close in the real program,
// against a real WebDAV server (one test file per server): a server file
// opened, edited and closed with a synchronisation (also on the first use of
// the server, before any synchronisation), a new tab saved to the server, a
// folder made there, and a refused login shown with its reason.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { makeDataHome, restoreEnded, startProgram, until } from './frame-support.mjs';
import {
  answerDialog,
  answerPrompt,
  clickOn,
  clickText,
  openMenu,
  startDav,
  texts,
  writeWorkspace,
} from './notes-support.mjs';

const PLAN = '[2024-05-01 10:00]\n[# id=p1 mod=2024-05-01-10:00:00 #]\nserver note';

const rightTabs = (driver) => texts(driver, '.tab[data-tab-type="right"] .tab-title');
const cards = (driver) => texts(driver, '.notes-panel .note-content');
const rows = (driver) => texts(driver, '.webdav-entry .entry-name');
const waitFor = (fn, what, ms = 15000) => until(fn, ms, what);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const readOr = (p) => (existsSync(p) ? readFileSync(p, 'utf8') : '');

async function addNote(driver, text) {
  await clickText(driver, '.notes-panel .btn-add-note', '+ Новая заметка');
  await driver.findElement({ css: '.note-add-textarea' }).sendKeys(text);
  await clickText(driver, '.note-add-form button', 'Сохранить');
}

/** Opens plan.txt through the browser into a notes tab. */
async function openPlan(driver) {
  await clickOn(driver, '.tab-bar .tool-btn[title="Открыть из WebDAV"]', { index: 1 });
  await waitFor(async () => same(await rows(driver), ['plan.txt']), 'the listing');
  assert.deepEqual(await texts(driver, '.webdav-header h3'), ['Открыть из WebDAV']);
  await clickText(driver, '.webdav-entry .entry-name', 'plan.txt');
  await waitFor(async () => same(await rightTabs(driver), ['plan.txt']), 'the opened tab');
  // The tab shows first; its notes follow once the mirror file is read.
  await waitFor(async () => same(await cards(driver), ['server note']), 'the server note');
}

/** Adds a note to the open plan.txt, closes the tab with "Да" and waits for the note on the server. */
async function addAndCloseWithSync(driver, dav, text) {
  await addNote(driver, text);
  await waitFor(async () => same(await rightTabs(driver), ['* plan.txt']), 'the modified mark');
  await clickOn(driver, '.tab[data-tab-type="right"] .tab-close');
  await waitFor(async () => same(await texts(driver, '.tab-dialog-title'), ['Синхронизировать файлы?']), 'the dialog');
  await clickText(driver, '.tab-dialog button', 'Да');
  await waitFor(async () => (await rightTabs(driver)).length === 0, 'the closed tab');
  const server = path.join(dav.dataDir, 'plan.txt');
  await waitFor(() => readOr(server).includes(text), 'the upload');
  assert.ok(readOr(server).includes('server note'));
}

const conflictCopies = (dir) => (existsSync(dir) ? readdirSync(dir).filter((n) => n.includes('.conflict-')) : []);

const fieldAfter = (label) =>
  `[...document.querySelectorAll('.modal .field-label')].find((l) => l.firstChild.textContent === ${JSON.stringify(label)})?.querySelector('input')`;

export function browserSuite(kind, { refusedLogin = false } = {}) {
  describe(`the browser against ${kind}`, () => {
    let dav;
    let data;
    let app;
    beforeEach(async () => {
      dav = await startDav(kind);
      writeFileSync(path.join(dav.dataDir, 'plan.txt'), PLAN);
      writeFileSync(path.join(dav.dataDir, 'other.md'), 'not listed');
      dav.owned(dav.dataDir);
      data = makeDataHome(`orv-e2e-dav-${kind}-`);
    });
    afterEach(async () => {
      await app?.close();
      app = undefined;
      data?.remove();
      await dav?.stop();
    });

    const start = async (pass = dav.pass) => {
      writeWorkspace(data.appData, { settings: { webdavUrl: dav.url, webdavUser: dav.user, webdavPass: pass } });
      app = await startProgram(data.home);
      return app.driver;
    };

    test('a server file opened, edited and closed with a synchronisation; a new tab saved there; a folder made', async () => {
      const driver = await start();
      await openPlan(driver);
      const mirror = path.join(data.appData, 'notes-sync', 'plan.txt');
      assert.equal(readFileSync(mirror, 'utf8'), PLAN);
      await addAndCloseWithSync(driver, dav, 'added here');
      assert.ok(readOr(mirror).includes('added here'));

      await clickOn(driver, '.tab-bar .tool-btn[title="Новая вкладка"]', { index: 1 });
      await waitFor(async () => (await rightTabs(driver)).length === 1, 'the new tab');
      await addNote(driver, 'for the server');

      await openMenu(driver, '.tab[data-tab-type="right"]', '.tab-context-menu');
      await clickText(driver, '.tab-context-menu .menu-item', 'Сохранить в WebDAV...');
      await waitFor(async () => same(await rows(driver), ['plan.txt']), 'the listing');
      const field = await driver.findElement({ css: '.save-input' });
      assert.equal(await field.getAttribute('value'), 'Новая заметка 1');

      await clickText(driver, '.webdav-toolbar .toolbar-btn', 'Папка');
      assert.equal(await answerPrompt(driver, 'Docs'), 'Название новой папки:');
      await waitFor(async () => same(await rows(driver), ['Docs', 'plan.txt']), 'the new folder');
      assert.ok(existsSync(path.join(dav.dataDir, 'Docs', '.keep')));

      await field.clear();
      await field.sendKeys('saved');
      await clickText(driver, '.save-bar button', 'Сохранить здесь');
      await answerDialog('Сохранено', 'Return');
      await waitFor(async () => same(await rightTabs(driver), ['Новая заметка 1']), 'the tab, title kept');
      const saved = path.join(data.appData, 'notes-sync', 'saved.txt');
      assert.match(readOr(saved), /\nfor the server\n$/);

      await openMenu(driver, '.tab[data-tab-type="right"]', '.tab-context-menu');
      await clickText(driver, '.tab-context-menu .menu-item', 'Синхронизировать');
      await waitFor(() => readOr(path.join(dav.dataDir, 'saved.txt')).endsWith('for the server\n'), 'the upload');
    });

    test('on the first use of the server a file opened, edited and closed with "Да" reaches it without a conflict copy', async () => {
      // A workspace without a server: the restore synchronises nothing, and
      // the settings are entered in the dialog.
      writeWorkspace(data.appData, { settings: {} });
      app = await startProgram(data.home);
      const { driver } = app;
      await restoreEnded(driver);
      await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
      await waitFor(() => driver.executeScript(`return !!${fieldAfter('URL:')}`), 'the settings dialog');
      for (const [label, value] of [['URL:', dav.url], ['Логин:', dav.user], ['Пароль:', dav.pass]]) {
        await (await driver.executeScript(`return ${fieldAfter(label)}`)).sendKeys(value);
      }
      await driver.findElement({ css: '.modal .actions .btn-save' }).click();
      await waitFor(() => driver.executeScript('return !document.querySelector(".overlay")'), 'the dialog closed');
      assert.equal(existsSync(path.join(data.appData, 'sync-state.json')), false, 'no synchronisation before the open');

      await openPlan(driver);
      await addAndCloseWithSync(driver, dav, 'added here');
      assert.deepEqual(conflictCopies(path.join(data.appData, 'notes-sync')), []);
      assert.deepEqual(conflictCopies(dav.dataDir), []);
    });

    if (refusedLogin) test('a refused login shows its reason instead of an empty folder', async () => {
      const driver = await start('wrong');
      await clickOn(driver, '.tab-bar .tool-btn[title="Открыть из WebDAV"]', { index: 1 });
      await waitFor(async () => (await texts(driver, '.webdav-status.error')).length === 1, 'the error');
      const [reason] = await texts(driver, '.webdav-status.error');
      assert.match(reason, /401/);
    });
  });
}
