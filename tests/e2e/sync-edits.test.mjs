// No edit is lost between this window, another device and restarts, in the
// real window, checked on the bytes of the server, the mirror and the file:
// two devices editing different tasks of one file between two syncs, both
// editing the same task, a device's change right after the start, and (in
// local mode) edits made just before the window is closed, with another
// program changing the file while the program is closed.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, afterEach, before, describe, test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { startDav } from './dav.mjs';
import {
  makeDataHome, page, requestClose, restoreEnded, startProgram, startWindowManager, until, windowId, writeWorkspace,
} from './frame-support.mjs';
import { clickOn, clickText, moveTo, pointOf, texts, xdo } from './notes-support.mjs';
import { settingsWith } from './settings.mjs';

const { Key } = webdriver;

const STAMP = 'mod:2024-05-01-10:00:00';

/** A modification stamp of now, as every copy of this program writes one. */
function stampNow() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `mod:${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}-${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

const today = () => new Date().toISOString().slice(0, 10);

/**
 * Another copy of this program changing the line of the task `text` in a
 * file's text: `change` gets the line and gives the new one, which is
 * stamped now.
 */
function changeLine(fileText, text, change) {
  const lines = fileText.split('\n');
  const i = lines.findIndex((l) => new RegExp(`(^|\\s)${text}(\\s|$)`).test(l) && !/\bdel:1\b/.test(l));
  assert.ok(i >= 0, `no line of ${text} in ${fileText}`);
  const next = change(lines[i]);
  lines[i] = /\bmod:\S+/.test(next) ? next.replace(/\bmod:\S+/, stampNow()) : `${next} ${stampNow()}`;
  return lines.join('\n');
}

/** The tasks of a file's text as the panel shows them: completed or not, and the description. */
function fileTasks(text) {
  return text
    .split('\n')
    .filter((l) => l.trim() !== '' && !/(^|\s)del:1(\s|$)/.test(l))
    .map((l) => {
      let words = l.trim().split(/\s+/);
      const done = words[0] === 'x';
      if (done) words = words.slice(1);
      if (/^\([A-Z]\)$/.test(words[0])) words = words.slice(1);
      while (/^\d{4}-\d{2}-\d{2}$/.test(words[0])) words = words.slice(1);
      return `${done ? 'x ' : ''}${words.filter((w) => !/^[^\s:]+:\S+$/.test(w)).join(' ')}`;
    })
    .sort();
}

/**
 * The panel's tasks, every status shown. The filter is pressed only when
 * another one is on: every change of the state starts the auto-refresh
 * period again, so pressing it on each poll would hold every timed sync off.
 */
async function panelTasks(driver) {
  const pressed = await page(driver, `async () => {
    const all = document.querySelector('.status-btn[title="Все"]');
    if (!all || all.classList.contains('active')) return false;
    all.click();
    return true;
  }`);
  if (pressed) await sleep(100);
  const rows = await page(
    driver,
    `async () => [...document.querySelectorAll('.task-list .task-row')].map((r) =>
       (r.classList.contains('completed') ? 'x ' : '') + r.querySelector('.task-description').textContent)`,
  );
  return rows.sort();
}

/** Marks the row showing `text` so a selector finds it; fails when there is none. */
async function markRow(driver, text) {
  const found = await page(
    driver,
    `async (text) => {
       document.querySelectorAll('[data-e2e-row]').forEach((r) => r.removeAttribute('data-e2e-row'));
       const row = [...document.querySelectorAll('.task-list .task-row')].find((r) => r.querySelector('.task-description').textContent === text);
       if (row) row.setAttribute('data-e2e-row', '1');
       return !!row;
     }`,
    text,
  );
  assert.ok(found, `no task row ${text}`);
  return '.task-list .task-row[data-e2e-row]';
}

async function completeTask(driver, text) {
  await driver.findElement({ css: `${await markRow(driver, text)} .task-checkbox` }).click();
  await until(async () => (await panelTasks(driver)).includes('x ' + text), 5000, `${text} completed`);
}

async function deleteTask(driver, text) {
  await driver.findElement({ css: `${await markRow(driver, text)} .task-delete-btn` }).click();
  await until(async () => !(await panelTasks(driver)).includes(text), 5000, `${text} deleted`);
}

/** Edits a task in place as the user does: a real double click, new text, Ctrl+Enter. */
async function editTask(driver, text, next) {
  // Real X events, placed from the window's absolute position (a window manager runs).
  await moveTo(await pointOf(driver, `${await markRow(driver, text)} .task-description`));
  xdo('click', '--repeat', '2', '--delay', '80', '1');
  const editor = await driver.wait(() => driver.findElements({ css: '.task-edit-textarea' }).then((e) => e[0]), 5000, 'the editor');
  await editor.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(next)
    .keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await until(async () => (await panelTasks(driver)).includes(next), 5000, `${next} saved`);
}

async function addTask(driver, text) {
  await driver.findElement({ css: '.add-textarea' }).sendKeys(text, Key.ENTER);
  await until(async () => (await panelTasks(driver)).includes(text), 5000, `${text} added`);
}

/** Presses the sidebar's sync button and waits for the report it shows; returns the report's text. */
async function syncOnce(driver) {
  await page(driver, `async () => document.querySelectorAll('.toast').forEach((t) => t.setAttribute('data-e2e-seen', '1'))`);
  await driver.findElement({ css: '.sidebar [title="Синхронизировать"]' }).click();
  return until(
    () => page(driver, `async () => [...document.querySelectorAll('.toast:not([data-e2e-seen]) .toast-message')]
      .map((m) => m.textContent).find((t) => t.startsWith('Синхронизация завершена')) ?? null`),
    30000,
    'the sync report',
  );
}

/** Conflict copies in a folder (recursively). */
function conflictCopies(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true }).map(String).filter((n) => n.includes('.conflict-'));
}

/** A local path in an identifier of a file's text. */
const pathIds = (text) => [...text.matchAll(/\bid[:=](\S*\/\S*)/g)].map((m) => m[1]);

describe('no edit is lost between devices and restarts', () => {
  let stopWm;
  let app;
  let data;
  let dav;
  let serverDir;
  before(async () => {
    stopWm = await startWindowManager();
  });
  after(async () => {
    await stopWm?.();
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
    await dav?.stop();
    dav = undefined;
    if (serverDir) rmSync(serverDir, { recursive: true, force: true });
    serverDir = undefined;
    data?.remove();
    data = undefined;
  });

  const mirrorFile = () => path.join(data.appData, 'notes-sync', 'todo.txt');

  /** A workspace in sync mode; with `mirrorTab` a task tab on the mirror's todo.txt. */
  async function syncWorkspace(patch = {}, mirrorTab = false) {
    serverDir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-edits-dav-'));
    dav = await startDav(serverDir);
    const tab = { id: 't1', path: mirrorFile(), title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' };
    writeWorkspace(data.appData, {
      leftTabs: mirrorTab ? [tab] : [], rightTabs: [], activeLeftTab: mirrorTab ? 't1' : null, activeRightTab: null,
      splitterPosition: 0.5, filters: [], searchQuery: '', tasks: {}, notes: {},
      settings: settingsWith({
        confirmDelete: false, theme: 'light', webdavUrl: dav.url, webdavUser: dav.user, webdavPass: dav.pass, ...patch,
      }),
      calendar: { open: false, selectedDate: null, view: 'month' }, windowState: null,
    });
  }

  /** Opens the server's todo.txt through "Открыть из WebDAV". */
  async function openFromServer(driver) {
    await page(driver, `async () => document.querySelector('.tab-bar button[title="Открыть из WebDAV"]').click()`);
    await until(
      () => page(driver, `async () => { for (const e of document.querySelectorAll('.webdav-entry')) {
          if (e.querySelector('.entry-name')?.textContent === 'todo.txt') { e.click(); return true; } } return false; }`),
      15000,
      'the server file listed',
    );
    await until(async () => (await panelTasks(driver)).length > 0, 10000, 'the server file opened');
  }

  /** Another device changes the server's todo.txt. */
  async function deviceEdits(change) {
    const text = await until(() => dav.get('todo.txt'), 10000, 'the server file');
    await dav.put('todo.txt', change(text));
  }

  /** The server file, the mirror file and the panel agree and hold `expected`; no conflict copy anywhere. */
  async function agreeOn(driver, expected, reports = []) {
    const server = await dav.get('todo.txt');
    const mirror = readFileSync(mirrorFile(), 'utf8');
    assert.equal(mirror, server, 'the mirror file and the server file differ');
    assert.deepEqual(fileTasks(server), [...expected].sort(), server);
    assert.deepEqual(await panelTasks(driver), [...expected].sort());
    assert.deepEqual(pathIds(server), []);
    assert.deepEqual([...conflictCopies(data.appData), ...(await dav.names()).filter((n) => n.includes('.conflict-'))], []);
    for (const r of reports) assert.doesNotMatch(r, /удалённая версия сохранена как/);
  }

  /**
   * Syncs are the sidebar button's: the server's todo.txt of three tasks,
   * opened through "Открыть из WebDAV" and synchronised once.
   */
  async function openThree() {
    data = makeDataHome('orv-e2e-edits-');
    await syncWorkspace({ autoRefreshEnabled: false });
    await dav.put('todo.txt', `buy milk id:1 ${STAMP}\ncall bob id:2 ${STAMP}\npay rent id:3 ${STAMP}\n`);
    app = await startProgram(data.home);
    await restoreEnded(app.driver);
    await openFromServer(app.driver);
    await syncOnce(app.driver);
    return app.driver;
  }

  test('two devices edit different tasks of one file between two syncs: both edits end on the server, in the mirror and the panel', async () => {
    const driver = await openThree();

    await completeTask(driver, 'buy milk');
    await deviceEdits((t) => changeLine(t, 'call bob', (l) => l.replace('call bob', 'call bob at noon')).replace(/\n*$/, `\nwater plants id:4 ${stampNow()}\n`));
    const reports = [];
    for (let i = 0; i < 3; i++) reports.push(await syncOnce(driver));
    await agreeOn(driver, ['x buy milk', 'call bob at noon', 'pay rent', 'water plants'], reports);
  });

  test('both devices change the same task: both versions stay, on the server, in the mirror and the panel', async () => {
    const driver = await openThree();

    await editTask(driver, 'call bob', 'call bob about the car');
    await sleep(1100); // the device's stamp is a later second
    await deviceEdits((t) => changeLine(t, 'call bob', (l) => l.replace('call bob', 'call bob about the rent')));
    const reports = [await syncOnce(driver)];
    await addTask(driver, 'one more');
    reports.push(await syncOnce(driver), await syncOnce(driver));
    await agreeOn(driver, ['buy milk', 'call bob about the car', 'call bob about the rent', 'pay rent', 'one more'], reports);
  });

  test('a device completes a task right after the start: the mirror, the server and the panel take it', async () => {
    data = makeDataHome('orv-e2e-edits-');
    await syncWorkspace({ autoRefreshEnabled: true, autoRefreshDelay: 2 }, true);
    await dav.put('todo.txt', 'alpha\nbeta\ngamma\n');
    // The restore brings the file down; the device completes a task in the
    // first seconds, before the program has sent up the words it adds to
    // the file's lines.
    app = await startProgram(data.home);
    await until(async () => (await panelTasks(app.driver)).join() === 'alpha,beta,gamma', 15000, 'the restore shows the file');
    await deviceEdits((t) => changeLine(t, 'beta', (l) => `x ${today()} ${l}`));
    const { driver } = app;
    let state = null;
    try {
      await until(async () => {
        const server = await dav.get('todo.txt');
        const mirror = readFileSync(mirrorFile(), 'utf8');
        state = { server, mirror, panel: await panelTasks(driver) };
        return server === mirror && fileTasks(server).includes('x beta') && state.panel.includes('x beta');
      }, 20000, 'the device\'s completion everywhere');
    } catch (err) {
      err.message += `\n${JSON.stringify(state, null, 1)}`;
      throw err;
    }
    await agreeOn(driver, ['alpha', 'x beta', 'gamma']);
  });

  describe('local mode: what was done just before closing stays done after the restart', () => {
    let file;
    const start = async () => {
      app = await startProgram(data.home);
      await restoreEnded(app.driver);
      return app.driver;
    };
    const closeAtOnce = async () => {
      await requestClose();
      await until(async () => (await windowId()) === null, 10000, 'the window closes');
      await app.close();
      app = undefined;
    };
    const local = (name, text, kind = 'todo') => {
      data = makeDataHome('orv-e2e-edits-local-');
      file = path.join(data.home, name);
      writeFileSync(file, text);
      const tab = { id: 't1', path: file, title: name, isModified: false, scrollPosition: 0, type: kind };
      writeWorkspace(data.appData, {
        leftTabs: kind === 'todo' ? [tab] : [], rightTabs: kind === 'todo' ? [] : [tab],
        activeLeftTab: kind === 'todo' ? 't1' : null, activeRightTab: kind === 'todo' ? null : 't1',
        splitterPosition: 0.5, filters: [], searchQuery: '', tasks: {}, notes: {},
        // Auto-refresh on at its default delay: nothing is written before the close.
        settings: settingsWith({ autoRefreshEnabled: true, confirmDelete: false, theme: 'light' }),
        calendar: { open: false, selectedDate: null, view: 'month' }, windowState: null,
      });
    };
    /** After the restart the panel and the file hold `expected`; no identifier holds a path. */
    const holds = async (driver, expected) => {
      await until(async () => (await panelTasks(driver)).join('|') === [...expected].sort().join('|'), 10000, `the panel showing ${expected}`)
        .catch(async (err) => assert.fail(`${err.message}: ${JSON.stringify(await panelTasks(driver))}`));
      // The restore's own writes are done a moment after it ends.
      await sleep(1500);
      assert.deepEqual(await panelTasks(driver), [...expected].sort());
      const text = readFileSync(file, 'utf8');
      assert.deepEqual(fileTasks(text), [...expected].sort(), text);
      assert.deepEqual(pathIds(text), [], text);
    };
    const ABC = 'alpha\nbeta\ngamma\n';

    test('a task deleted just before closing stays deleted', async () => {
      local('todo.txt', ABC);
      const driver = await start();
      await until(async () => (await panelTasks(driver)).length === 3, 10000, 'the file shown');
      await deleteTask(driver, 'beta');
      await closeAtOnce();
      await holds(await start(), ['alpha', 'gamma']);
    });

    test('a task edited just before closing is there once, edited', async () => {
      local('todo.txt', ABC);
      const driver = await start();
      await until(async () => (await panelTasks(driver)).length === 3, 10000, 'the file shown');
      await editTask(driver, 'beta', 'beta EDITED');
      await closeAtOnce();
      await holds(await start(), ['alpha', 'beta EDITED', 'gamma']);
    });

    test('a task completed just before closing stays completed, and a line another program deletes meanwhile stays deleted', async () => {
      local('todo.txt', ABC);
      const driver = await start();
      await until(async () => (await panelTasks(driver)).length === 3, 10000, 'the file shown');
      await completeTask(driver, 'alpha');
      await closeAtOnce();
      writeFileSync(file, readFileSync(file, 'utf8').split('\n').filter((l) => !/\bgamma\b/.test(l)).join('\n'));
      await holds(await start(), ['x alpha', 'beta']);
    });

    test('a note edited just before closing is there once, edited', async () => {
      local('notes.txt', '[2024-05-01 09:00]\n[# id=n1 mod=2024-05-01-09:00:00 #]\nfirst note\n\n[2024-05-01 09:01]\n[# id=n2 mod=2024-05-01-09:01:00 #]\nsecond note\n', 'notes');
      const driver = await start();
      const cards = () => texts(driver, '.notes-panel .note-content').then((t) => [...t].sort());
      await until(async () => (await cards()).length === 2, 10000, 'the notes shown');
      const index = (await texts(driver, '.notes-panel .note-content')).indexOf('first note');
      await clickOn(driver, '.note-card [title="Редактировать"]', { index });
      const editor = await driver.findElement({ css: '.note-edit-textarea' });
      await editor.clear();
      await editor.sendKeys('first note EDITED');
      await clickText(driver, '.note-card button', 'Сохранить');
      await until(async () => (await cards()).includes('first note EDITED'), 5000, 'the edit saved');
      await closeAtOnce();

      const again = await start();
      const shown = () => texts(again, '.notes-panel .note-content').then((t) => [...t].sort());
      await until(async () => (await shown()).length >= 2, 10000, 'the notes shown');
      await sleep(1500);
      assert.deepEqual(await shown(), ['first note EDITED', 'second note']);
      const text = readFileSync(file, 'utf8');
      assert.equal((text.match(/first note/g) ?? []).length, 1, text);
      assert.match(text, /first note EDITED/);
      assert.deepEqual(pathIds(text), []);
    });
  });
});
