// Note text that looks like the notes file's own lines, typed in the real
// window: a chat log in the add form and a tombstone meta line in the
// editor are written to the file escaped and come back as the same notes.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { makeDataHome, startProgram, until } from './frame-support.mjs';
import { clickOn, clickText, texts, writeWorkspace } from './notes-support.mjs';

const CHAT = '[2024-05-01 10:00] Alice: hi\n[2024-05-01 10:01] Bob: bye';

const cards = (driver) => texts(driver, '.notes-panel .note-content');
const waitFor = (fn, what) => until(fn, 10000, what);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

describe('note text in the notes format', () => {
  let data;
  let app;
  beforeEach(() => {
    data = makeDataHome('orv-e2e-notes-format-');
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
    data?.remove();
  });

  test('a chat log and a meta line typed as text survive the write and the read that follows', async () => {
    const file = path.join(data.home, 'notes.txt');
    writeFileSync(file, '[2024-05-01 09:00]\n[# id=n1 mod=2024-05-01-09:00:00 #]\nfirst note');
    writeWorkspace(data.appData, {
      rightTabs: [{ id: 'r1', path: file, title: 'notes.txt', isModified: false, scrollPosition: 0, type: 'notes' }],
      activeRightTab: 'r1',
    });
    app = await startProgram(data.home);
    const { driver } = app;
    await waitFor(async () => same(await cards(driver), ['first note']), 'the restored note');

    await clickText(driver, '.notes-panel .btn-add-note', '+ Новая заметка');
    await driver.findElement({ css: '.note-add-textarea' }).sendKeys(...CHAT.split('\n').flatMap((l, i) => (i ? [Key.ENTER, l] : [l])));
    await clickText(driver, '.note-add-form button', 'Сохранить');
    await waitFor(async () => (await cards(driver)).length === 2, 'the added note');

    await clickOn(driver, '.note-card [title="Редактировать"]', { index: 1 });
    const editor = await driver.findElement({ css: '.note-edit-textarea' });
    await editor.clear();
    await editor.sendKeys('[# del=1 #]');
    await clickText(driver, '.note-card button', 'Сохранить');

    const shown = [CHAT.replace('\n', ''), '[# del=1 #]'];
    await waitFor(async () => same(await cards(driver), shown), 'both notes as typed');
    const sync = () => driver.findElement({ css: '.sidebar [title="Синхронизировать"]' }).click();
    await sync();
    const text = await waitFor(() => {
      const t = readFileSync(file, 'utf8');
      return t.includes('\\[# del=1 #]') ? t : null;
    }, 'the written file');
    assert.match(text, /\n\\\[2024-05-01 10:00\] Alice: hi\n\\\[2024-05-01 10:01\] Bob: bye\n\n\[2024-05-01 09:00\]\n\[# id=n1 mod=\S+ #\]\n\\\[# del=1 #\]\n$/);
    // The run's second pass has read the file back: still the same two notes.
    await sync();
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(await cards(driver), shown);
  });
});
