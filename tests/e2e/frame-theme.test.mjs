// The "auto" theme follows the system's colour preference while the program
// runs; a chosen theme ignores it. The preference is switched by an XSETTINGS
// manager (xsettingsd) changing the GTK theme name.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { makeDataHome, page, restoreEnded, startProgram, until } from './frame-support.mjs';

describe('the theme and the system preference', () => {
  let dir;
  let conf;
  let daemon;
  let app;
  let data;
  const system = async (theme) => {
    writeFileSync(conf, `Net/ThemeName "${theme}"\n`);
    daemon.kill('SIGHUP');
    await sleep(300);
  };
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-xsettings-'));
    conf = path.join(dir, 'xsettingsd.conf');
    writeFileSync(conf, 'Net/ThemeName "Adwaita"\n');
    daemon = spawn('xsettingsd', ['-c', conf], { stdio: 'ignore' });
    await sleep(500);
    data = makeDataHome();
    app = await startProgram(data.home);
    await restoreEnded(app.driver);
  });
  after(async () => {
    await app?.close();
    data?.remove();
    if (daemon && daemon.exitCode === null) daemon.kill('SIGTERM');
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const shown = () =>
    app.driver.executeScript(
      'return [document.querySelector(".app-root").classList.contains("theme-dark") ? "dark" : "light", getComputedStyle(document.body).backgroundColor]',
    );

  test('with "auto" a switch of the system to dark and back recolours the page at once', async () => {
    assert.deepEqual(await shown(), ['light', 'rgb(237, 242, 247)']);
    await system('Adwaita-dark');
    await until(async () => (await shown())[0] === 'dark', 3000, 'the dark theme');
    assert.deepEqual(await shown(), ['dark', 'rgb(26, 32, 44)']);
    await system('Adwaita');
    await until(async () => (await shown())[0] === 'light', 3000, 'the light theme');
  });

  test('with "light" chosen a switch of the system is ignored', async () => {
    const { driver } = app;
    await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
    await page(driver, `async () => {
      for (let i = 0; i < 100 && !document.querySelector('.theme-select'); i++) await new Promise((r) => setTimeout(r, 20));
      const s = document.querySelector('.theme-select');
      s.value = 'light';
      s.dispatchEvent(new Event('change', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 50));
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Сохранить').click();
    }`);
    await until(() => driver.executeScript('return !document.querySelector(".theme-select")'), 3000, 'the dialog closes');
    await system('Adwaita-dark');
    await sleep(500);
    assert.deepEqual(await shown(), ['light', 'rgb(237, 242, 247)']);
    assert.equal(await driver.executeScript('return matchMedia("(prefers-color-scheme: dark)").matches'), true);
  });
});
