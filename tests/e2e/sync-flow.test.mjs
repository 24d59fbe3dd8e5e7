// Sync mode end to end: the real program, a real rclone WebDAV server on
// loopback and the real keyring. Edits in the program reach the server file,
// server changes reach the panel, deletions travel as tombstones, and a
// restart restores the workspace with the mirror synchronised first.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { invoke, launch, waitForPage } from './harness.mjs';
import { startDav, until } from './dav.mjs';
import { settingsWith } from './settings.mjs';

// The program gets an application-data folder of its own.
const data = mkdtempSync(path.join(tmpdir(), 'orv-e2e-sync-data-'));
process.env.XDG_DATA_HOME = data;
const appData = path.join(data, 'com.quillbramble.orv');
const sessionPath = path.join(appData, 'QuillbrambleOrv', 'session.json');
const mirrorFile = path.join(appData, 'notes-sync', 'todo.txt');

const settings = (dav, patch) => settingsWith({
  autoRefreshEnabled: true,
  autoRefreshDelay: 1,
  confirmDelete: false,
  webdavUrl: dav.url,
  webdavUser: dav.user,
  webdavPass: dav.pass,
  ...patch,
});


const pageText = (driver) => driver.executeScript('return document.body.innerText');

describe('sync mode against a real WebDAV server', () => {
  let dav;
  let serverDir;
  let app;
  const user = 'orv-e2e-' + process.pid;

  before(async () => {
    serverDir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-dav-'));
    dav = await startDav(serverDir, { user });
    await dav.put('todo.txt', 'alpha task id:1\nbeta task id:2');
    mkdirSync(path.dirname(sessionPath), { recursive: true });
    // An older workspace: a "webdav:" tab and the password kept in the file.
    writeFileSync(
      sessionPath,
      JSON.stringify({
        leftTabs: [{ id: 't1', path: 'webdav:/todo.txt', title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' }],
        rightTabs: [],
        activeLeftTab: 't1',
        activeRightTab: null,
        tasks: { 'webdav:/todo.txt': [] },
        notes: {},
        settings: settings(dav),
      }),
    );
  });

  after(async () => {
    await app?.close();
    await dav?.stop();
    rmSync(serverDir, { recursive: true, force: true });
    rmSync(data, { recursive: true, force: true });
  });

  test('restore, edits both ways, a deletion, and a restart', async () => {
    app = await launch();
    const { driver } = app;
    await waitForPage(driver);

    // The restore pulled the file into the mirror and shows it.
    await until('the server file in the panel', async () => /alpha task[\s\S]*beta task/.test(await pageText(driver)));
    // The restore's own workspace write follows the panel by a moment.
    let stored;
    await until('the workspace naming the mirror file', async () => {
      stored = JSON.parse(readFileSync(sessionPath, 'utf8'));
      return stored.leftTabs[0]?.path === mirrorFile;
    });
    assert.equal(stored.settings.webdavPass, '');
    const keyring = await invoke(driver, 'webdav_password_load', { username: user });
    assert.deepEqual(keyring, { ok: true, value: dav.pass });

    // A task added in the program reaches the server file.
    const input = await driver.findElement(webdriver.By.css('.add-textarea'));
    await input.sendKeys('from program', webdriver.Key.ENTER);
    await until('the new task on the server', async () => (await dav.get('todo.txt'))?.includes('from program'));

    // A deletion travels as a tombstone.
    await driver.executeScript(`
      for (const b of document.querySelectorAll('.task-list .task-delete-btn')) {
        let row = b.parentElement;
        for (let i = 0; i < 5 && row && !row.textContent.includes('alpha task'); i++) row = row.parentElement;
        if (row && !row.textContent.includes('beta task')) { b.click(); return; }
      }
      throw new Error('no delete button for alpha task');`);
    await until('the tombstone on the server', async () => /alpha task.* del:1/.test((await dav.get('todo.txt')) ?? ''));
    await until('the task gone from the panel', async () => !(await pageText(driver)).includes('alpha task'));

    // A line added on the server reaches the panel.
    await sleep(1500);
    await dav.put('todo.txt', (await until('the server file', () => dav.get('todo.txt'))) + '\nfrom server id:s1');
    await until('the server line in the panel', async () => (await pageText(driver)).includes('from server'));
    // The pulled line gains nothing it did not say (no creation date), and
    // the mirror is in step with the server before the program is closed.
    await until('the mirror in step with the server', async () => readFileSync(mirrorFile, 'utf8') === (await dav.get('todo.txt')));
    assert.match((await dav.get('todo.txt')) ?? '', /(^|\n)from server id:s1(\n|$)/);

    // Restart without auto-refresh: only the restore synchronises.
    await app.close();
    app = null;
    await dav.put('todo.txt', (await until('the server file', () => dav.get('todo.txt'))) + '\nwhile closed id:s2');
    const session = JSON.parse(readFileSync(sessionPath, 'utf8'));
    assert.equal(session.settings.webdavPass, '');
    session.settings.autoRefreshEnabled = false;
    writeFileSync(sessionPath, JSON.stringify(session));
    app = await launch();
    await waitForPage(app.driver);
    await until('the line added while closed', async () => (await pageText(app.driver)).includes('while closed'));
    const text = await pageText(app.driver);
    assert.ok(text.includes('from program') && text.includes('from server') && !text.includes('alpha task'), text);
    assert.match(readFileSync(mirrorFile, 'utf8'), /while closed/);
    assert.deepEqual(readdirSync(path.dirname(mirrorFile)), ['todo.txt']);
  });
});
