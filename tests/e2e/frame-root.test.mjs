// The page's frame in the real window: what it shows at start, the layout
// switch at 768 px, and the content-security policy.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeDataHome, page, setViewport, startProgram, until } from './frame-support.mjs';

describe('the frame in the real window', () => {
  let app;
  let data;
  before(async () => {
    data = makeDataHome();
    app = await startProgram(data.home);
  });
  after(async () => {
    await app?.close();
    data?.remove();
  });

  test('an empty workspace shows the side bar and both sides with their empty texts', async () => {
    const { driver } = app;
    await setViewport(driver, 1200);
    const shown = await page(
      driver,
      `async () => ({
        sidebar: [...document.querySelectorAll('.sidebar .sidebar-btn')].map((b) => b.title),
        sides: [...document.querySelectorAll('.splitter-container .panel-content')].map((s) => [
          !!s.querySelector('.tab-bar'), s.querySelector('.panel-body').textContent]),
        icons: [...document.querySelectorAll('.sidebar svg')].map((s) => s.childElementCount > 0),
      })`,
    );
    assert.deepEqual(shown, {
      sidebar: ['Задачи', 'Заметки', 'Синхронизировать', 'Настройки'],
      sides: [
        [true, 'Выберите или создайте вкладку для работы с задачами'],
        [true, 'Выберите или создайте вкладку для работы с заметками'],
      ],
      icons: [true, true, true, true],
    });
  });

  test('767 px wide shows the mobile layout and its bar, 768 px the desktop one', async () => {
    const { driver } = app;
    const layout = () =>
      driver.executeScript(`return [document.querySelector('.main-layout').className,
        document.querySelector('.mobile-bar') ? [...document.querySelectorAll('.mobile-bar-label')].map((l) => l.textContent) : null,
        document.querySelector('.panel-body').textContent]`);
    await setViewport(driver, 767);
    await until(async () => (await layout())[0] === 'main-layout mobile', 2000, 'the mobile layout');
    assert.deepEqual(await layout(), [
      'main-layout mobile',
      ['Задачи', 'Заметки', 'Синхр.', 'Настр.'],
      'Нажмите + чтобы создать вкладку задач',
    ]);
    await driver.findElement({ css: '.mobile-bar-btn:nth-child(2)' }).click();
    await until(async () => (await layout())[2] === 'Нажмите + чтобы создать вкладку заметок', 2000, 'the notes side');
    await setViewport(driver, 768);
    await until(async () => (await layout())[0] === 'main-layout', 2000, 'the desktop layout');
    assert.equal((await layout())[1], null);
  });

  test('the policy stops injected inline script and inline handlers', async () => {
    const r = await page(
      app.driver,
      `async () => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const s = document.createElement('script');
        s.textContent = 'window.__injected = 1';
        document.body.appendChild(s);
        const holder = document.createElement('div');
        holder.innerHTML = '<img src="data:," onerror="window.__handler = 1"><img src="x:y" onerror="window.__handler = 1">';
        document.body.appendChild(holder);
        await new Promise((r) => setTimeout(r, 300));
        return { injected: window.__injected ?? null, handler: window.__handler ?? null, violations: violations.length > 0,
          policy: !!document.querySelector('meta[http-equiv="Content-Security-Policy"]') };
      }`,
    );
    assert.deepEqual(r, { injected: null, handler: null, violations: true, policy: true });
  });
});
