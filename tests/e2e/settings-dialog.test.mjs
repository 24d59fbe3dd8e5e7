// The settings dialog in the real program: a hot key captured in the dialog
// and saved is registered by the host (pressed with xdotool, the clipboard
// text arrives as a task), and a password saved there is in the keyring but
// not in the workspace file.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import webdriver from 'selenium-webdriver';

import { invoke } from './harness.mjs';
import { page, run, startOnWorkspace, taskTexts, until } from './dnd-support.mjs';

const { Key } = webdriver;

describe('the settings dialog in the real program', () => {
  let ctx;
  before(async () => {
    ctx = await startOnWorkspace({ files: { 'a.txt': 'first\n' }, leftTabs: [{ id: 'L1', file: 'a.txt' }] });
    await until(async () => (await taskTexts(ctx.app.driver)).length === 1, 10000, 'the task tab');
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
  });

  async function openSettings(driver) {
    await until(
      () => page(driver, `async () => { const b = document.querySelector('.sidebar-btn[title="Настройки"]'); return !!b && !b.disabled; }`),
      10000,
      'the settings button enabled',
    );
    await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
    await until(() => page(driver, `async () => !!document.querySelector('.overlay .modal')`), 5000, 'the dialog');
  }

  const fieldAfter = (label) =>
    `[...document.querySelectorAll('.modal .field-label')].find((l) => l.firstChild.textContent === ${JSON.stringify(label)})?.querySelector('input')`;

  test('a combination captured and saved is the one the host answers', async () => {
    const { driver } = ctx.app;
    await openSettings(driver);
    const input = await driver.executeScript(`return ${fieldAfter('Вставить задачу:')}`);
    await input.click();
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('y').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    assert.equal(await page(driver, `async () => ${fieldAfter('Вставить задачу:')}.value`), 'Ctrl+Alt+Y');
    await driver.findElement({ css: '.modal .actions .btn-save' }).click();
    await until(() => page(driver, `async () => !document.querySelector('.overlay')`), 5000, 'the dialog closed');

    const text = `из буфера ${Date.now()}`;
    const clip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    clip.stdin.end(text);
    try {
      await sleep(300);
      await run('xdotool', ['key', 'ctrl+alt+y']);
      await until(async () => (await taskTexts(driver)).includes(text), 10000, 'the clipboard text as a task');
      assert.equal(await page(driver, `async () => document.querySelectorAll('.toast-error').length`), 0);
    } finally {
      clip.kill();
    }
  });

  test('a password saved in the dialog is in the keyring and not in session.json', async () => {
    const { driver } = ctx.app;
    const secret = `pw-${process.pid}-${Date.now()}`;
    await openSettings(driver);
    await (await driver.executeScript(`return ${fieldAfter('Логин:')}`)).sendKeys('anna');
    await (await driver.executeScript(`return ${fieldAfter('Пароль:')}`)).sendKeys(secret);
    await driver.findElement({ css: '.modal .actions .btn-save' }).click();
    await until(async () => {
      const r = await invoke(driver, 'webdav_password_load', { username: 'anna' });
      return r.ok && r.value === secret;
    }, 10000, 'the password in the keyring');
    const session = await until(() => {
      const text = readFileSync(ctx.sessionPath, 'utf8');
      return JSON.parse(text).settings?.webdavUser === 'anna' && text;
    }, 10000, 'the workspace file written');
    assert.ok(!session.includes(secret), 'the password is not in the workspace file');
    assert.equal(JSON.parse(session).settings.webdavPass, '');

    // Opened again, the dialog shows the stored password in its masked field.
    await page(driver, `async () => { document.querySelector('.sidebar-btn[title="Настройки"]').click(); }`);
    await until(() => page(driver, `async () => ${fieldAfter('Пароль:')}?.value === ${JSON.stringify(secret)}`), 5000, 'the password shown');
    await driver.findElement({ css: '.modal .actions .btn-cancel' }).click();
  });
});
