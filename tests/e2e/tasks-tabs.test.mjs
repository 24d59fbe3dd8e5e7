// Two long task tabs in the real window: each keeps its own scroll position
// across switches, the tab not shown takes no key, and a task toggled after
// switches back and forth lands in its own file.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { fileWhere, page, startOnWorkspace, syncNow, until } from './dnd-support.mjs';

const COUNT = 2000;
const lines = (prefix) => Array.from({ length: COUNT }, (_, i) => `${prefix} ${String(i + 1).padStart(4, '0')}\n`).join('');

describe('two long task tabs in the real window', () => {
  let ctx;
  before(async () => {
    ctx = await startOnWorkspace({
      files: { 'a.txt': lines('alpha'), 'b.txt': lines('beta') },
      leftTabs: [
        { id: 'A', file: 'a.txt' },
        { id: 'B', file: 'b.txt' },
      ],
    });
    await until(
      () => page(ctx.app.driver, `async () => document.querySelector('.task-counter')?.textContent === '${COUNT} из ${COUNT}'`),
      30000,
      'the first file read',
    );
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
  });

  // The first row in view of the shown list, and the list's scroll position.
  const top = (driver) =>
    page(
      driver,
      `async () => {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const list = document.querySelector('.task-list');
        const edge = list.getBoundingClientRect().top;
        const row = [...list.querySelectorAll('.task-row')].find((r) => r.getBoundingClientRect().bottom > edge + 1);
        return { text: row?.querySelector('.task-description').textContent ?? null, scrollTop: list.scrollTop };
      }`,
    );
  const show = async (driver, id, first) => {
    await driver.findElement({ css: `.tab-bar [data-tab-id="${id}"]` }).click();
    await until(async () => (await top(driver)).text?.startsWith(first), 5000, `tab ${id} shown`);
  };

  test('scroll positions are kept per tab; keys reach only the shown list; a toggle lands in its file', async () => {
    const { driver } = ctx.app;
    await page(driver, `async () => { document.querySelector('.task-list').scrollTop = 30000; }`);
    const a = await until(async () => {
      const t = await top(driver);
      return t.scrollTop > 0 && t.text && t.text !== 'alpha 0001' ? t : null;
    }, 5000, 'tab A scrolled');

    await show(driver, 'B', 'beta');
    assert.deepEqual(await top(driver), { text: 'beta 0001', scrollTop: 0 });

    // Tab from the add form through the shown rows: the focus never enters
    // a hidden list.
    await driver.findElement({ css: '.add-textarea' }).click();
    const places = [];
    for (let i = 0; i < 12; i++) {
      await driver.actions().sendKeys(Key.TAB).perform();
      places.push(
        await page(
          driver,
          `async () => { const e = document.activeElement; return e.closest('.task-list-kept') ? 'hidden' : e.closest('.task-list') ? 'shown' : 'other'; }`,
        ),
      );
    }
    assert.ok(!places.includes('hidden'), places.join(' '));
    assert.ok(places.includes('shown'), places.join(' '));

    await show(driver, 'A', 'alpha');
    assert.deepEqual(await top(driver), a);
    await show(driver, 'B', 'beta');
    assert.equal((await top(driver)).text, 'beta 0001');

    // The first task of B toggled by a real click after the switches.
    await driver.findElement({ css: '.status-btn[title="Все"]' }).click();
    await driver.findElement({ css: '.task-list .task-row[aria-posinset="1"] .task-checkbox' }).click();
    await syncNow(driver);
    await fileWhere(ctx.paths['b.txt'], (t) => /^x \d{4}-\d\d-\d\d (\d{4}-\d\d-\d\d )?beta 0001 /m.test(t), 'b.txt with its first task done');
    await fileWhere(ctx.paths['a.txt'], (t) => t.startsWith('alpha 0001\n') && !/^x /m.test(t), 'a.txt unchanged');
  });
});
