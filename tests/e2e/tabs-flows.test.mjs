// Tab bar flows in the real program: a file opened through the real GTK
// open dialog, renamed through the web view's prompt, saved as another file
// through the real save dialog, and modified tabs closed in local mode.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { makeDataHome, startProgram, until } from './frame-support.mjs';
import { answerDialog, answerPrompt, clickOn, clickText, openMenu, texts, writeWorkspace } from './notes-support.mjs';

const NOTES = '[2024-05-01 10:00]\n[# id=n1 mod=2024-05-01-10:00:00 #]\nfirst note\n\n[2024-05-02 11:00]\n[# id=n2 mod=2024-05-02-11:00:00 #]\nsecond note';

const rightTabs = (driver) => texts(driver, '.tab[data-tab-type="right"] .tab-title');
const cards = (driver) => texts(driver, '.notes-panel .note-content');
const waitFor = (fn, what) => until(fn, 10000, what);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function rightTabMenu(driver, entry) {
  await openMenu(driver, '.tab[data-tab-type="right"]', '.tab-context-menu');
  await clickText(driver, '.tab-context-menu .menu-item', entry);
}

describe('tab bar flows', () => {
  let data;
  let app;
  beforeEach(() => {
    data = makeDataHome('orv-e2e-tabs-');
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
    data?.remove();
  });

  // A restored notes tab of notes.txt with a note added: modified, in local mode.
  async function modifiedNotesTab() {
    const file = path.join(data.home, 'notes.txt');
    writeFileSync(file, NOTES);
    writeWorkspace(data.appData, {
      rightTabs: [{ id: 'r1', path: file, title: 'notes.txt', isModified: false, scrollPosition: 0, type: 'notes' }],
      activeRightTab: 'r1',
    });
    app = await startProgram(data.home);
    const { driver } = app;
    await waitFor(async () => (await cards(driver)).length === 2, 'the restored notes');
    await clickText(driver, '.notes-panel .btn-add-note', '+ Новая заметка');
    await driver.findElement({ css: '.note-add-textarea' }).sendKeys('third note');
    await clickText(driver, '.note-add-form button', 'Сохранить');
    await waitFor(async () => same(await rightTabs(driver), ['* notes.txt']), 'the modified mark');
    return { file, driver };
  }

  test('a notes file opened through the real open dialog is renamed and saved as another file', async () => {
    const file = path.join(data.home, 'notes.txt');
    writeFileSync(file, NOTES);
    app = await startProgram(data.home);
    const { driver } = app;

    await clickOn(driver, '.tab-bar .tool-btn[title="Открыть файл"]', { index: 1 });
    await answerDialog('Открыть файл', 'ctrl+l', 'ctrl+a', { type: file }, 'Return');
    await waitFor(async () => same(await rightTabs(driver), ['notes.txt']), 'the opened tab');
    // The tab shows at once; its cards follow when the file has been read.
    await waitFor(async () => same(await cards(driver), ['first note', 'second note']), 'the cards of the file');

    await rightTabMenu(driver, 'Переименовать');
    assert.equal(await answerPrompt(driver, 'Мои заметки'), 'Новое название:');
    await waitFor(async () => same(await rightTabs(driver), ['Мои заметки']), 'the new title');

    const copy = path.join(data.home, 'copy.txt');
    await rightTabMenu(driver, 'Сохранить как...');
    await answerDialog('Сохранить файл', 'ctrl+a', { type: copy }, 'Return');
    await answerDialog('Сохранено', 'Return');
    await waitFor(async () => same(await rightTabs(driver), ['copy.txt']), 'the tab on the copy');
    assert.equal(readFileSync(copy, 'utf8'), NOTES + '\n');
    assert.equal(readFileSync(file, 'utf8'), NOTES);
  });

  test('closing a modified notes tab in local mode asks to save and writes the file', async () => {
    const { file, driver } = await modifiedNotesTab();

    await clickOn(driver, '.tab[data-tab-type="right"] .tab-close');
    assert.deepEqual(await texts(driver, '.tab-dialog-title'), [], 'no dialog of the tab bar in local mode');
    await answerDialog('Подтверждение', 'alt+y');
    await waitFor(async () => (await rightTabs(driver)).length === 0, 'the closed tab');
    const written = readFileSync(file, 'utf8');
    assert.match(written, /^\[\d{4}-\d\d-\d\d \d\d:\d\d\]\n\[# id=[^\n]+#\]\nthird note\n\n\[2024-05-01 10:00\]/);
    assert.ok(written.endsWith('second note\n'));
  });

  test('Escape on the save question keeps the modified tab, its edits and its file as they were', async () => {
    const { file, driver } = await modifiedNotesTab();

    await clickOn(driver, '.tab[data-tab-type="right"] .tab-close');
    await answerDialog('Подтверждение', 'Escape');
    // Give a wrongly closing tab the time to go.
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await rightTabs(driver), ['* notes.txt']);
    assert.deepEqual(await cards(driver), ['third note', 'first note', 'second note']);
    assert.equal(readFileSync(file, 'utf8'), NOTES);
  });

  test('an unsaved notes tab holding a note asks to be saved before it closes', async () => {
    app = await startProgram(data.home);
    const { driver } = app;
    await clickOn(driver, '.tab-bar .tool-btn[title="Новая вкладка"]', { index: 1 });
    await waitFor(async () => (await rightTabs(driver)).length === 1, 'the new tab');
    await clickText(driver, '.notes-panel .btn-add-note', '+ Новая заметка');
    await driver.findElement({ css: '.note-add-textarea' }).sendKeys('only copy');
    await clickText(driver, '.note-add-form button', 'Сохранить');

    const target = path.join(data.home, 'kept.txt');
    await clickOn(driver, '.tab[data-tab-type="right"] .tab-close');
    await answerDialog('Подтверждение', 'alt+y');
    await answerDialog('Сохранить файл', 'ctrl+a', { type: target }, 'Return');
    await answerDialog('Сохранено', 'Return');
    await waitFor(async () => (await rightTabs(driver)).length === 0, 'the closed tab');
    assert.match(readFileSync(target, 'utf8'), /\nonly copy\n$/);
  });
});
