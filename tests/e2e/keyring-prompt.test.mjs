// The real program on a session bus of its own whose keyring has no
// collection yet: saving a password shows a prompt (for a new keyring's
// password) that nobody answers. The window keeps answering meanwhile, and
// the failed save is told in a toast once the keyring's time is up.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, within } from './harness.mjs';
import { page, startOnWorkspace, taskTexts, until } from './dnd-support.mjs';

// Starts a private bus whose only service started on demand is the keyring's
// prompter, and a keyring daemon on it; resolves with its address.
async function privateKeyringBus(dir, children) {
  const services = path.join(dir, 'services');
  mkdirSync(services, { recursive: true });
  writeFileSync(
    path.join(services, 'org.gnome.keyring.SystemPrompter.service'),
    '[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n',
  );
  const config = path.join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>` +
      `<servicedir>${services}</servicedir><policy context="default"><allow send_destination="*" eavesdrop="true"/>` +
      '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>',
  );
  const env = { ...process.env, HOME: dir, XDG_DATA_HOME: path.join(dir, 'data'), XDG_RUNTIME_DIR: dir };
  const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(bus);
  const address = await within(
    10000,
    new Promise((resolve) => {
      let text = '';
      bus.stdout.on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(text.split('\n')[0]);
      });
    }),
    'the private bus',
  );
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const gdbus = (...args) =>
    new Promise((resolve, reject) =>
      execFile('gdbus', ['call', '--session', ...args], { env, timeout: 10000 }, (error, stdout) =>
        error ? reject(error) : resolve(String(stdout)),
      ),
    );
  await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
    'org.freedesktop.DBus.UpdateActivationEnvironment', `{'DBUS_SESSION_BUS_ADDRESS': '${address}'}`);
  children.push(spawn('gnome-keyring-daemon', ['--foreground', '--components=secrets'], { env, stdio: 'ignore' }));
  await until(
    async () =>
      (await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
        'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets').catch(() => '')).includes('true'),
    10000,
    'the keyring on the bus',
  );
  return address;
}

describe('a keyring whose prompt nobody answers', () => {
  let ctx;
  let dir;
  const children = [];
  const savedBus = process.env.DBUS_SESSION_BUS_ADDRESS;
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-keyring-'));
    process.env.DBUS_SESSION_BUS_ADDRESS = await privateKeyringBus(dir, children);
    ctx = await startOnWorkspace({ files: { 'a.txt': 'first\n' }, leftTabs: [{ id: 'L1', file: 'a.txt' }] });
    await until(async () => (await taskTexts(ctx.app.driver)).length === 1, 10000, 'the task tab');
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
    for (const child of children.reverse()) child.kill('SIGKILL');
    if (savedBus === undefined) delete process.env.DBUS_SESSION_BUS_ADDRESS;
    else process.env.DBUS_SESSION_BUS_ADDRESS = savedBus;
    rmSync(dir, { recursive: true, force: true });
  });

  const fieldAfter = (label) =>
    `[...document.querySelectorAll('.modal .field-label')].find((l) => l.firstChild.textContent === ${JSON.stringify(label)})?.querySelector('input')`;

  test('the window answers while the keyring waits, and the failed save is told', async () => {
    const { driver } = ctx.app;
    await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
    await until(() => page(driver, `async () => !!document.querySelector('.overlay .modal')`), 5000, 'the dialog');
    await (await driver.executeScript(`return ${fieldAfter('Логин:')}`)).sendKeys('anna');
    await (await driver.executeScript(`return ${fieldAfter('Пароль:')}`)).sendKeys('secret');
    await driver.findElement({ css: '.modal .actions .btn-save' }).click();
    // The save waits for the prompt; other commands are answered meanwhile
    // (they waited behind it for ever before).
    for (let i = 0; i < 3; i++) {
      const answer = await within(5000, invoke(driver, 'file_exists', { filePath: dir }), 'a command during the save');
      assert.deepEqual(answer, { ok: true, value: true });
    }
    const toast = await until(
      () => page(driver, `async () => [...document.querySelectorAll('.toast-error')].map((t) => t.textContent).join('\\n')`),
      45000,
      'the toast',
    );
    assert.match(toast, /Не удалось сохранить пароль WebDAV в системном хранилище паролей/);
    assert.match(toast, /только до закрытия программы/);
    // The password still works for this run.
    assert.equal(await page(driver, `async () => !!document.querySelector('.overlay')`), false);
  });
});
