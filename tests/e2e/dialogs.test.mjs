// The shell's native dialogs, answered with the keyboard through xdotool:
// each settles the page's promise once the user has answered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, test } from 'node:test';

import { programPerSuite } from './harness.mjs';

// Finds the window titled `title` (bounded wait), focuses it and sends keys.
async function answer(title, ...keys) {
  let id = '';
  for (let i = 0; i < 50 && !id; i++) {
    try {
      id = execFileSync('xdotool', ['search', '--name', `^${title}$`]).toString().trim().split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  assert.ok(id, `no window titled ${title}`);
  await sleep(300);  // let the dialog map and take its default focus
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  for (const k of keys) {
    if (k.type) execFileSync('xdotool', ['type', '--delay', '5', k.type]);
    else execFileSync('xdotool', ['key', k]);
    await sleep(150);
  }
}

describe('native dialogs', () => {
  let app;
  let dir;
  programPerSuite('orv-e2e-dialogs-', (a, d) => {
    app = a;
    dir = d;
  });

  // Starts a command in the page without waiting; settled() reads its answer.
  async function start(name, args) {
    await app.driver.executeScript(
      `window.__answer = undefined;
       window.orvHost.invoke(arguments[0], arguments[1]).then(
         (value) => { window.__answer = { ok: true, value }; },
         (error) => { window.__answer = { ok: false, error }; });`,
      name,
      args,
    );
    return async () => {
      for (let i = 0; i < 50; i++) {
        const a = await app.driver.executeScript('return window.__answer === undefined ? "pending" : window.__answer');
        if (a !== 'pending') return a;
        await sleep(100);
      }
      return 'pending';
    };
  }

  test('a yes/no box answers true for yes, false for no and null when dismissed', async () => {
    let settled = await start('dialog_ask', { title: 'Подтверждение', message: 'Сохранить изменения?', kind: 'warning' });
    await answer('Подтверждение', 'alt+y');
    assert.deepEqual(await settled(), { ok: true, value: true });

    settled = await start('dialog_ask', { title: 'Подтверждение', message: 'Сохранить?', kind: 'warning' });
    await answer('Подтверждение', 'alt+n');
    assert.deepEqual(await settled(), { ok: true, value: false });

    settled = await start('dialog_ask', { title: 'Подтверждение', message: 'Сохранить?', kind: 'info' });
    await answer('Подтверждение', 'Escape');
    assert.deepEqual(await settled(), { ok: true, value: null });
  });

  test('a message box settles with null once closed', async () => {
    const settled = await start('dialog_message', { title: 'Синхронизация', message: 'Готово', kind: 'info' });
    await sleep(300);
    assert.equal(await app.driver.executeScript('return window.__answer === undefined'), true, 'settled while open');
    await answer('Синхронизация', 'Return');
    assert.deepEqual(await settled(), { ok: true, value: null });
  });

  test('the open dialog gives the chosen path, or null when cancelled', async () => {
    const file = path.join(dir, 'todo list.txt');  // xdotool types ASCII reliably
    writeFileSync(file, 'a task\n');
    const filters = [{ name: 'Text', extensions: ['txt'] }];
    let settled = await start('dialog_open', { filters });
    await answer('Открыть файл', 'ctrl+l', { type: file }, 'Return');
    assert.deepEqual(await settled(), { ok: true, value: file });

    settled = await start('dialog_open', { title: 'Выбор', filters, defaultPath: dir });
    await answer('Выбор', 'Escape');
    assert.deepEqual(await settled(), { ok: true, value: null });
  });

  test('the save dialog proposes the default name in the default folder', async () => {
    const settled = await start('dialog_save', {
      filters: [{ name: 'Text', extensions: ['txt'] }],
      defaultPath: path.join(dir, 'Новый.txt'),
    });
    await answer('Сохранить файл', 'Return');
    assert.deepEqual(await settled(), { ok: true, value: path.join(dir, 'Новый.txt') });
  });
});
