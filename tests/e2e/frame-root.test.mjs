// The page's frame in the real window: what it shows at start, the layout
// switch at 768 px, the content-security policy, the splitter under real
// pointer events, the theme's computed colours and the scroll bars.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dragWithMouse, makeDataHome, page, restoreEnded, setViewport, startProgram, until } from './frame-support.mjs';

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
  test('dragging the divider follows the pointer and stops at 20 % and 80 % of the width', async () => {
    const { driver } = app;
    await setViewport(driver, 1200);
    const geometry = () =>
      driver.executeScript(`const c = document.querySelector('.splitter-container').getBoundingClientRect();
        const [l] = document.querySelectorAll('.splitter-container > .panel');
        const h = document.querySelector('.splitter-handle').getBoundingClientRect();
        return { left: c.left, width: c.width, pane: l.getBoundingClientRect().width, handle: { x: h.left + h.width / 2, y: h.top + h.height / 2 } };`);
    const g = await geometry();
    const y = g.handle.y;
    const fraction = async () => {
      const n = await geometry();
      return Math.round((n.pane / (n.width - 6)) * 100) / 100;
    };
    await dragWithMouse(g.handle, [{ x: g.left + g.width * 0.4, y }, { x: g.left + g.width * 0.3, y }]);
    await until(async () => (await fraction()) === 0.3, 2000, 'the divider at 30 %');
    const h = (await geometry()).handle;
    await dragWithMouse(h, [{ x: g.left + 5, y }]);
    await until(async () => (await fraction()) === 0.2, 2000, 'the divider stops at 20 %');
    await dragWithMouse((await geometry()).handle, [{ x: g.left + g.width - 2, y }]);
    await until(async () => (await fraction()) === 0.8, 2000, 'the divider stops at 80 %');
    // After the release, moves do nothing.
    await dragWithMouse({ x: g.left + g.width * 0.5, y: y + 200 }, [{ x: g.left + g.width * 0.6, y: y + 200 }]);
    assert.equal(await fraction(), 0.8);
  });

  test('the dark theme recolours through the variables and the body, and back', async () => {
    const { driver } = app;
    await restoreEnded(driver);
    const colours = () =>
      driver.executeScript(`const r = getComputedStyle(document.querySelector('.app-root'));
        return [document.querySelector('.app-root').classList.contains('theme-dark'), r.getPropertyValue('--bg').trim(),
          r.getPropertyValue('--text').trim(), getComputedStyle(document.body).backgroundColor];`);
    const choose = async (value) => {
      await driver.findElement({ css: '.sidebar-btn[title="Настройки"]' }).click();
      await page(driver, `async (value) => {
        for (let i = 0; i < 100 && !document.querySelector('.theme-select'); i++) await new Promise((r) => setTimeout(r, 20));
        const s = document.querySelector('.theme-select');
        s.value = value;
        s.dispatchEvent(new Event('change', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 50));
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Сохранить').click();
      }`, value);
    };
    await choose('dark');
    await until(async () => (await colours())[0], 3000, 'the dark theme');
    assert.deepEqual(await colours(), [true, '#1a202c', '#e2e8f0', 'rgb(26, 32, 44)']);
    await choose('light');
    await until(async () => !(await colours())[0], 3000, 'the light theme');
    assert.deepEqual(await colours(), [false, '#f7fafc', '#2d3748', 'rgb(237, 242, 247)']);
  });

  test('scroll bars are 10 px wide from 768 px of window width, 4 px below', async () => {
    const { driver } = app;
    const bar = () =>
      page(driver, `async () => {
        const box = document.createElement('div');
        box.style.cssText = 'position:fixed;left:0;top:0;width:100px;height:100px;overflow:scroll';
        document.querySelector('.app-root').appendChild(box);
        await new Promise((r) => requestAnimationFrame(() => r()));
        const w = box.offsetWidth - box.clientWidth;
        box.remove();
        return w;
      }`);
    await setViewport(driver, 768);
    assert.equal(await bar(), 10);
    await setViewport(driver, 767);
    assert.equal(await bar(), 4);
    await setViewport(driver, 1200);
  });
});
