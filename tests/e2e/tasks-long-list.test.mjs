// A long task list in the real window: 10,000 tasks, of which only those in
// view are rendered. Scrolled to the end, the last task edited by a real
// double click and dragged to the top with the real mouse (the list scrolls
// while the drag is held at its edge), then the file on disk checked; the
// window made taller a little and a lot: rows down to the list's bottom.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { descriptions, fileWhere, page, pointIn, run, startOnWorkspace, syncNow, until } from './dnd-support.mjs';
import { setViewport } from './frame-support.mjs';

const COUNT = 10000;
const name = (i) => `task ${String(i).padStart(5, '0')}`;

describe('a list of 10,000 tasks in the real window', () => {
  let ctx;
  before(async () => {
    const lines = Array.from({ length: COUNT }, (_, i) => `2024-01-01 ${name(i + 1)}\n`).join('');
    ctx = await startOnWorkspace({ files: { 'long.txt': lines }, leftTabs: [{ id: 'L1', file: 'long.txt' }] });
    await until(
      () => page(ctx.app.driver, `async () => document.querySelector('.task-counter')?.textContent === '${COUNT} из ${COUNT}'`),
      30000,
      'the long file read',
    );
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
  });

  const shown = (driver) =>
    page(
      driver,
      `async () => {
        const list = document.querySelector('.task-list').getBoundingClientRect();
        const rows = [...document.querySelectorAll('.task-list .task-row')];
        const inView = rows.filter((r) => { const b = r.getBoundingClientRect(); return b.bottom > list.top && b.top < list.bottom; });
        return {
          rendered: rows.length,
          inView: inView.map((r) => r.querySelector('.task-description, .task-edit-textarea')?.textContent ?? ''),
          first: rows[0] && [rows[0].getAttribute('aria-posinset'), rows[0].getAttribute('aria-setsize')],
        };
      }`,
    );

  test('scroll to the end, edit the last task, drag it to the top: the file on disk', async () => {
    const { driver } = ctx.app;
    let s = await shown(driver);
    assert.ok(s.rendered < 100, `only the rows in view are rendered (${s.rendered})`);
    assert.deepEqual(s.first, ['1', String(COUNT)]);
    assert.equal(s.inView[0], name(1));

    // Scroll to the end: the measured rows may move the end, so scroll until it holds.
    await until(
      () =>
        page(
          driver,
          `async () => {
            const list = document.querySelector('.task-list');
            list.scrollTop = list.scrollHeight;
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            return list.scrollTop + list.clientHeight >= list.scrollHeight - 1 &&
              [...document.querySelectorAll('.task-list .task-row')].some((r) => r.getAttribute('aria-posinset') === '${COUNT}');
          }`,
        ),
      10000,
      'the end of the list',
    );
    s = await shown(driver);
    assert.equal(s.inView.at(-1), name(COUNT));
    assert.ok(s.rendered < 100, `rows rendered at the end (${s.rendered})`);

    // Edit the last task with a real double click, new text, Ctrl+Enter.
    const last = `.task-list .task-row[aria-posinset="${COUNT}"] .task-description`;
    const p = await pointIn(driver, last);
    await ctx.mouse.move(p.x, p.y);
    await run('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
    const editor = await driver.wait(() => driver.findElements({ css: '.task-edit-textarea' }).then((e) => e[0]), 5000, 'the editor');
    await editor.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('the last one, edited')
      .keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await until(async () => (await shown(driver)).inView.includes('the last one, edited'), 10000, 'the edit saved');

    // Drag it up to the list's top edge and hold there: the list scrolls up,
    // rendering rows as it goes, until the first row is under the pointer.
    const from = await pointIn(driver, last);
    const edge = await page(driver, `async () => { const r = document.querySelector('.task-list').getBoundingClientRect(); return { x: r.left + 60, y: r.top + 14 }; }`);
    await ctx.mouse.dragTo(from, edge, 8);
    await until(
      () =>
        page(
          driver,
          `async () => document.querySelector('.task-list').scrollTop === 0 &&
            document.querySelector('.drop-line-top')?.getAttribute('aria-posinset') === '1'`,
        ),
      60000,
      'the list scrolled to the top with the drop line on the first row',
    );
    // The dragged row stayed rendered all the way.
    assert.equal(await page(driver, `async () => !!document.querySelector('.task-list .task-row[data-drag-id] .task-description') && [...document.querySelectorAll('.task-description')].some((e) => e.textContent === 'the last one, edited')`), true);
    await ctx.mouse.up();
    await until(async () => (await shown(driver)).inView[0] === 'the last one, edited', 5000, 'the task at the top');
    s = await shown(driver);
    assert.deepEqual(s.inView.slice(0, 3), ['the last one, edited', name(1), name(2)]);

    await syncNow(driver);
    const text = await fileWhere(ctx.paths['long.txt'], (t) => t.startsWith('2024-01-01 the last one, edited'), 'the file written');
    const lines = descriptions(text);
    assert.equal(lines.length, COUNT);
    assert.deepEqual(lines.slice(0, 3), ['the last one, edited', name(1), name(2)]);
    assert.equal(lines.at(-1), name(COUNT - 1));
    assert.equal(readFileSync(ctx.paths['long.txt'], 'utf8').split('\n').filter((l) => l.includes('the last one')).length, 1);
  });

  test('a window made taller, a little and a lot, shows rows down to the bottom of the list', async () => {
    const { driver } = ctx.app;
    // The bottom of the lowest row rendered, against the list's bottom edge.
    const reach = `async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const list = document.querySelector('.task-list').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.task-list .task-row')];
      return { rows: rows.at(-1).getBoundingClientRect().bottom, list: list.bottom };
    }`;
    await page(driver, `async () => { document.querySelector('.task-list').scrollTop = 3000; }`);
    await setViewport(driver, 1200, 500);
    for (const height of [530, 560, 1100, 1130]) {
      await setViewport(driver, 1200, height);
      await until(() => driver.executeScript('return window.innerHeight').then((h) => h === height), 5000, `viewport ${height} high`);
      const r = await page(driver, reach);
      assert.ok(r.rows >= r.list, `at ${height} px the rows reach ${r.rows}, the list's bottom is at ${r.list}`);
    }
  });
});
