// Server files opened through the remote-folder browser, end to end against
// rclone serving below a path of its own (/dav): a file of the URL's folder
// opens from the mirror and stays in step with the server; a file in a
// subfolder, which the engine never exchanges, is refused with a message.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { launch, waitForPage } from './harness.mjs';
import { startDav, until } from './dav.mjs';
import { settingsWith } from './settings.mjs';

const data = mkdtempSync(path.join(tmpdir(), 'orv-e2e-davbrowse-data-'));
process.env.XDG_DATA_HOME = data;
const appData = path.join(data, 'com.quillbramble.orv');
const mirror = path.join(appData, 'notes-sync');


// Clicks the browser entry with the given name once it is listed.
async function clickEntry(driver, name) {
  await until(`the entry ${name}`, () =>
    driver.executeScript(
      `for (const e of document.querySelectorAll('.webdav-entry')) {
         if (e.querySelector('.entry-name')?.textContent === arguments[0]) { e.click(); return true; }
       }
       return false;`,
      name,
    ),
  );
}

const openBrowser = (driver) =>
  driver.executeScript(`document.querySelector('.tab-bar button[title="Открыть из WebDAV"]').click()`);

// Closes the native message box with the given title; returns whether one was found.
async function closeBox(title) {
  for (let i = 0; i < 50; i++) {
    try {
      const id = execFileSync('xdotool', ['search', '--name', `^${title}$`]).toString().trim().split('\n')[0];
      await sleep(300);
      execFileSync('xdotool', ['windowfocus', '--sync', id]);
      execFileSync('xdotool', ['key', 'Return']);
      return true;
    } catch {
      await sleep(100);
    }
  }
  return false;
}

describe('opening server files through the browser', () => {
  let dav;
  let serverDir;
  let app;

  before(async () => {
    serverDir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-davbrowse-'));
    dav = await startDav(serverDir, { baseUrl: '/dav' });
    await dav.put('top.txt', 'top task id:t1');
    await dav.request('MKCOL', 'Sub');
    await dav.put('Sub/deep.txt', 'deep task id:d1');
    const settings = settingsWith({
      autoRefreshEnabled: true, autoRefreshDelay: 1, confirmDelete: false,
      webdavUrl: dav.url, webdavUser: dav.user, webdavPass: dav.pass,
    });
    mkdirSync(path.join(appData, 'QuillbrambleOrv'), { recursive: true });
    const sessionPath = path.join(appData, 'QuillbrambleOrv', 'session.json');
    writeFileSync(sessionPath, JSON.stringify({ settings }));
    app = await launch();
    await waitForPage(app.driver);
    // The restore has ended once it has written the workspace (password blank).
    await until('the restore', () => JSON.parse(readFileSync(sessionPath, 'utf8')).settings.webdavPass === '');
  });

  after(async () => {
    await app?.close();
    await dav?.stop();
    rmSync(serverDir, { recursive: true, force: true });
    rmSync(data, { recursive: true, force: true });
  });

  test('a file of the URL folder opens from the mirror and its edits reach the server', async () => {
    const { driver } = app;
    await openBrowser(driver);
    await clickEntry(driver, 'top.txt');
    await until('the tab', async () => (await driver.executeScript('return document.body.innerText')).includes('top task'));
    assert.ok(existsSync(path.join(mirror, 'top.txt')));
    const input = await driver.findElement(webdriver.By.css('.add-textarea'));
    await input.sendKeys('added to top', webdriver.Key.ENTER);
    await until('the edit on the server', async () => (await dav.get('top.txt'))?.includes('added to top'));
    assert.equal(await dav.get('dav/top.txt'), null);
  });

  test('a file in a subfolder is refused with a message and opens no tab', async () => {
    const { driver } = app;
    await openBrowser(driver);
    await clickEntry(driver, 'Sub');
    await clickEntry(driver, 'deep.txt');
    assert.ok(await closeBox('Ошибка'), 'no message box');
    await sleep(500);
    const tabs = await driver.executeScript(
      `return [...document.querySelectorAll('.tab-bar .tab-title')].map((t) => t.textContent)`,
    );
    assert.ok(!tabs.some((t) => t.includes('deep.txt')), JSON.stringify(tabs));
    assert.equal(existsSync(path.join(mirror, 'Sub')), false);
  });
});
