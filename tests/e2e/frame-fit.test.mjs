// Every label and choice of the settings dialog and the task forms shows its
// whole text: at list font sizes 13 to 24, in a wide window and a 767 px one,
// in both themes. A control is measured against the size its own content
// asks for (a choice list against its longest choice) and against the box it
// is shown in. With ORV_E2E_SHOTS=DIR the screen is also saved there as PNG
// at every step, to be looked at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { page, run, setViewport, until } from './frame-support.mjs';
import { startOnWorkspace } from './dnd-support.mjs';
import { settingsWith } from './settings.mjs';

// Page script: what does not fit inside `selector`, as texts.
const CUT = `async (selector) => {
  const root = document.querySelector(selector);
  if (!root) throw new Error('nothing shows ' + selector);
  const frame = root.getBoundingClientRect();
  const name = (el) => el.tagName.toLowerCase() + (el.className ? '.' + String(el.className).split(' ').join('.') : '') +
    ' "' + (el.tagName === 'SELECT' ? [...el.options].map((o) => o.text).join('/') : (el.value || el.placeholder || el.textContent || '').trim().slice(0, 40)) + '"';
  // The size the element takes when nothing limits it.
  const natural = (el) => {
    const probe = el.cloneNode(true);
    probe.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden;width:auto;min-width:0;max-width:none;height:auto;min-height:0;max-height:none;flex:none';
    el.parentNode.append(probe);
    const r = probe.getBoundingClientRect();
    probe.remove();
    return r;
  };
  const cut = [];
  const all = root.querySelectorAll('label, select, input, button, .hint, .section-title, .field-label, .modal-title, h2, h3');
  for (const el of all) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (el.tagName === 'INPUT' && ['text', 'number', 'password'].includes(el.type)) {
      // The text it shows (a typed password is dots; an empty field its
      // placeholder) within its content box, beside the spin buttons.
      const shown = el.value ? (el.type === 'password' ? '\u2022'.repeat(el.value.length) : el.value) : el.placeholder;
      const cs = getComputedStyle(el);
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = cs.font;
      const need = ctx.measureText(shown).width + (el.type === 'number' ? 16 : 0);
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (need > room + 0.5) cut.push(name(el) + ' shows "' + shown + '" in ' + room.toFixed(1) + ' px, needs ' + need.toFixed(1));
    } else if (el.tagName === 'SELECT' || (el.tagName === 'INPUT' && el.type === 'date')) {
      const n = natural(el);
      if (n.width > r.width + 0.5 || n.height > r.height + 0.5)
        cut.push(name(el) + ' needs ' + n.width.toFixed(1) + 'x' + n.height.toFixed(1) + ', has ' + r.width.toFixed(1) + 'x' + r.height.toFixed(1));
    } else if (el.tagName !== 'INPUT' && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) &&
               getComputedStyle(el).overflow !== 'visible') {
      cut.push(name(el) + ' overflows its box');
    }
    // Inside the dialog or form, not past its sides.
    if (r.left < frame.left - 0.5 || r.right > frame.right + 0.5) cut.push(name(el) + ' reaches past the side');
  }
  return cut;
}`;

describe('labels and choices show their whole text', () => {
  let ctx;
  before(async () => {
    ctx = await startOnWorkspace({
      files: { 'a.txt': '(A) 2024-01-01 первая задача +проект @дом due:2024-02-01\n2024-01-02 вторая\n' },
      leftTabs: [{ id: 'L1', file: 'a.txt' }],
      settings: settingsWith({ theme: 'light' }),
    });
    const { driver } = ctx.app;
    await until(() => page(driver, `async () => document.querySelectorAll('.task-list .task-row').length === 2`), 15000, 'the tasks');
  });
  after(async () => {
    await ctx?.app.close();
    ctx?.data.remove();
  });

  let shot = 0;
  const screenshot = async (what) => {
    const dir = process.env.ORV_E2E_SHOTS;
    if (dir) await run('import', ['-window', 'root', path.join(dir, `${String(++shot).padStart(2, '0')}-${what}.png`)]);
  };

  const openSettings = async (driver) => {
    const button = `document.querySelector('.sidebar-btn[title="Настройки"], .mobile-bar button:last-child')`;
    await until(() => page(driver, `async () => !${button}.disabled`), 15000, 'the settings button enabled');
    await page(driver, `async () => ${button}.click()`);
    await until(() => page(driver, `async () => !!document.querySelector('.overlay .modal')`), 5000, 'the dialog');
    // Past its entrance.
    await page(driver, `async () => { await Promise.race([Promise.allSettled(document.getAnimations().map((a) => a.finished)), new Promise((r) => setTimeout(r, 1000))]); }`);
  };

  const choose = (driver, fontSize, theme) =>
    page(driver, `async (fontSize, theme) => {
      const field = [...document.querySelectorAll('.modal .field-label')].find((l) => l.textContent.startsWith('Размер шрифта')).querySelector('input');
      field.value = String(fontSize);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const s = document.querySelector('.modal .theme-select');
      s.value = theme;
      s.dispatchEvent(new Event('change', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 50));
      document.querySelector('.modal .actions .btn-save').click();
      for (let i = 0; i < 100 && document.querySelector('.overlay'); i++) await new Promise((r) => setTimeout(r, 20));
    }`, fontSize, theme);

  for (const width of [1400, 767]) {
    test(`${width} px wide`, async () => {
      const { driver } = ctx.app;
      await setViewport(driver, width, 900);
      const found = [];
      for (const [fontSize, theme] of [[13, 'light'], [18, 'dark'], [24, 'light'], [24, 'dark'], [13, 'dark']]) {
        const at = `${width}px F${fontSize} ${theme}`;
        await openSettings(driver);
        await choose(driver, fontSize, theme);
        await openSettings(driver);
        for (const c of await page(driver, CUT, '.overlay .modal')) found.push(`${at} settings: ${c}`);
        await screenshot(`${width}-${fontSize}-${theme}-settings-top`);
        await page(driver, `async () => { const m = document.querySelector('.overlay .modal'); m.scrollTop = m.scrollHeight; await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); }`);
        await screenshot(`${width}-${fontSize}-${theme}-settings-end`);
        await page(driver, `async () => document.querySelector('.modal .btn-cancel').click()`);
        await until(() => page(driver, `async () => !document.querySelector('.overlay')`), 5000, 'the dialog closed');

        await page(driver, `async () => { document.querySelector('.options-btn').click(); await new Promise((r) => setTimeout(r, 100)); }`);
        for (const c of await page(driver, CUT, '.add-form')) found.push(`${at} add form: ${c}`);
        await screenshot(`${width}-${fontSize}-${theme}-add-form`);
        await page(driver, `async () => document.querySelector('.options-btn').click()`);

        await page(driver, `async () => {
          document.querySelector('.task-list .task-row .task-description').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
          for (let i = 0; i < 100 && !document.querySelector('.task-editor'); i++) await new Promise((r) => setTimeout(r, 20));
        }`);
        for (const c of await page(driver, CUT, '.task-editor')) found.push(`${at} editor: ${c}`);
        await screenshot(`${width}-${fontSize}-${theme}-editor`);
        await page(driver, `async () => document.querySelector('.task-editor .btn-cancel').click()`);
        await until(() => page(driver, `async () => !document.querySelector('.task-editor')`), 5000, 'the editor closed');
      }
      assert.deepEqual(found, []);
    });
  }
});
