// The shell end to end: the page in the real window, commands and events
// across the channel, a screenshot of the window.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  automationBinary,
  buildDir,
  descendants,
  invoke,
  launch,
  programPerSuite,
  runAsync,
  waitForPage,
  within,
} from './harness.mjs';

describe('the shell', () => {
  let app;
  let dir;
  programPerSuite('orv-e2e-', (a, d) => {
    app = a;
    dir = d;
  });

  test('shows the embedded page in the window', async () => {
    assert.equal(await app.driver.getTitle(), 'Quillbramble Orv');
    const page = await app.driver.executeScript(
      'return { url: location.href, lang: document.documentElement.lang, app: !!document.getElementById("app"),' +
        ' languages: navigator.languages, styles: document.styleSheets.length }',
    );
    assert.equal(page.url, 'app://app/index.html');
    assert.equal(page.lang, 'ru');
    assert.ok(page.app);
    assert.equal(page.languages[0], 'ru');
    assert.ok(page.styles >= 1, 'the style sheet is loaded');
  });

  test('application commands round-trip from the page', async () => {
    const temp = await invoke(app.driver, 'get_temp_path');
    assert.deepEqual(temp, { ok: true, value: tmpdir() });

    const file = path.join(dir, 'todo.txt');
    writeFileSync(file, 'x 2024-01-01 a task\n');
    assert.deepEqual(await invoke(app.driver, 'file_exists', { filePath: file }), { ok: true, value: true });
    assert.deepEqual(await invoke(app.driver, 'file_exists', { filePath: path.join(dir, 'missing.txt') }), {
      ok: true,
      value: false,
    });
  });

  test('text with quotes, line breaks and non-ASCII survives both ways', async () => {
    const file = path.join(dir, 'Заметки "новые".txt');
    const content = 'первая строка\n"кавычки" \\ </script> \u2028 😀\n';
    const written = await invoke(app.driver, 'write_file', { filePath: file, content });
    assert.equal(written.ok, true);
    assert.equal(written.value.success, true);
    const read = await invoke(app.driver, 'read_file', { filePath: file });
    assert.equal(read.value.content, content);
  });

  test('a long text travels beside the message and its answer and arrives byte for byte', async () => {
    const file = path.join(dir, 'long.txt');
    // A byte-order mark, quotes, a backslash, a NUL, Cyrillic and a character
    // outside the BMP.
    const content = '\ufeff' + 'строка "1" \\ \u0000 😀\n'.repeat(20000);
    const r = await runAsync(
      app.driver,
      `async (file, content) => {
        const w = await window.orvHost.invoke('write_file', { filePath: file, content });
        const back = await window.orvHost.invoke('read_file', { filePath: file });
        return { written: w.success, same: back.content === content, keys: Object.keys(back).join(), error: back.error };
      }`,
      file,
      content,
    );
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(r.value, { written: true, same: true, keys: 'success,content,error', error: null });
    assert.equal(readFileSync(file, 'utf8'), content);
  });

  test('a write of several parts arrives whole, in order with the writes after it', async () => {
    const file = path.join(dir, 'session.json');
    const part = 1 << 20;
    // A pair of surrogates across each boundary of the 1 Mi-character parts.
    const piece = 'задача "x" \\ \u0000 ' + 'a'.repeat(part - 17) + '😀';
    const content = piece.repeat(3) + 'конец';
    const r = await runAsync(
      app.driver,
      `async (file, content) => {
        const big = window.orvHost.invoke('write_file', { filePath: file, content });
        // Sent while the big write is under way, answered after it.
        const small = window.orvHost.invoke('write_file', { filePath: file, content: 'small' });
        const order = [];
        const answers = await Promise.all([big.then((a) => (order.push('big'), a)), small.then((a) => (order.push('small'), a))]);
        const afterSmall = (await window.orvHost.invoke('read_file', { filePath: file })).content;
        const w = await window.orvHost.invoke('write_file', { filePath: file, content });
        const back = (await window.orvHost.invoke('read_file', { filePath: file })).content;
        const failed = await window.orvHost.invoke('write_file', { filePath: file + '/in/a/file', content }).catch((e) => ({ rejected: e }));
        return { answers, order, afterSmall, written: w.success, same: back === content, failed };
      }`,
      file,
      content,
    );
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(r.value.answers, [{ success: true, error: null }, { success: true, error: null }]);
    assert.deepEqual(r.value.order, ['big', 'small']);
    assert.equal(r.value.afterSmall, 'small');
    assert.equal(r.value.written, true);
    assert.equal(r.value.same, true);
    assert.equal(r.value.failed.success, false);
    assert.match(r.value.failed.error, /\(os error 20\)$/);
    assert.equal(readFileSync(file, 'utf8'), content);
  });

  test('a write given as UTF-8 parts arrives byte for byte, in order with the writes around it', async () => {
    const file = path.join(dir, 'parts.json');
    // Parts of odd sizes, one character cut between two parts, more than 2 MiB in all.
    const content = 'начало ' + 'b'.repeat(1 << 20) + ' 😀 ' + 'ю'.repeat(600000) + ' конец';
    const r = await runAsync(
      app.driver,
      `async (file, content) => {
        const bytes = new TextEncoder().encode(content);
        const parts = [];
        for (let at = 0, n = 1; at < bytes.length; at += n, n = n * 7 + 3) parts.push(bytes.subarray(at, at + n));
        const first = window.orvHost.invoke('write_file', { filePath: file, content: 'first' });
        const big = window.orvHost.invokeParts('write_file', { filePath: file }, 'content', parts);
        const last = window.orvHost.invoke('write_file', { filePath: file + '.after', content: 'after' });
        const order = [];
        const answers = await Promise.all([first, big, last].map((p, i) => p.then((a) => (order.push(i), a))));
        const back = (await window.orvHost.invoke('read_file', { filePath: file })).content;
        const failed = await window.orvHost.invokeParts('write_file', { filePath: file + '/in/a/file' }, 'content', parts);
        return { answers, order, parts: parts.length, same: back === content, failed };
      }`,
      file,
      content,
    );
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(r.value.order, [0, 1, 2]);
    assert.deepEqual(r.value.answers, [0, 1, 2].map(() => ({ success: true, error: null })));
    assert.ok(r.value.parts > 5);
    assert.equal(r.value.same, true);
    assert.equal(r.value.failed.success, false);
    assert.match(r.value.failed.error, /\(os error 20\)$/);
    assert.equal(readFileSync(file, 'utf8'), content);
  });

  test('the call path of the page scheme takes nothing but the parts of a write', async () => {
    const file = path.join(dir, 'refused.txt');
    const r = await runAsync(
      app.driver,
      `async (file) => {
        const send = async (init, url = 'app://app/__host/call') => {
          try {
            const response = await fetch(url, { cache: 'no-store', ...init });
            return { status: response.status, text: await response.text() };
          } catch (e) {
            return { failed: String(e) };
          }
        };
        const head = (name, args) => JSON.stringify({ name, args, beside: ['content'] });
        const line = (l) => JSON.stringify(l) + '\\n';
        return {
          get: await send({}),
          noLine: await send({ method: 'POST', body: 'text without a head' }),
          other: await send({ method: 'POST', body: line({ call: 'a', part: 0, parts: 1, head: head('delete_file', { filePath: file }) }) + 'x' }),
          outOfOrder: await send({ method: 'POST', body: line({ call: 'b', part: 1 }) + 'x' }),
          missingPath: await send({ method: 'POST', body: line({ call: 'c', part: 0, parts: 1, head: head('write_file', {}) }) + 'x' }),
          query: await send({ method: 'POST', body: line({ call: 'd', part: 0, parts: 1, head: head('write_file', { filePath: file }) }) + 'q' }, 'app://app/__host/call?x=1'),
          valid: await send({ method: 'POST', body: line({ call: 'e', part: 0, parts: 1, head: head('write_file', { filePath: file }) }) + 'x' }),
        };
      }`,
      file,
    );
    assert.equal(r.ok, true, r.error);
    const v = r.value;
    assert.equal(v.get.status, 405);
    assert.equal(v.noLine.status, 422);
    assert.equal(v.other.status, 422);
    assert.match(v.other.text, /delete_file cannot be sent/);
    assert.equal(v.outOfOrder.status, 422);
    assert.equal(v.missingPath.status, 422);
    assert.match(v.missingPath.text, /missing argument filePath/);
    assert.equal(v.query.status, 405);
    // The one well-formed write among them went through.
    assert.equal(v.valid.status, 200);
    assert.equal(v.valid.text, '{"success":true,"error":null}');
    assert.equal(readFileSync(file, 'utf8'), 'x');
  });

  test('the read path of the page scheme reads files as read_file does and takes nothing else', async () => {
    const file = path.join(dir, 'read-path.txt');
    // A byte-order mark, a NUL, Cyrillic, a character outside the BMP; long
    // enough to travel beside the value.
    const content = '\ufeffзадача \u0000 😀\n'.repeat(10000);
    writeFileSync(file, content);
    writeFileSync(file + '.bad', Buffer.from([0x61, 0xff, 0x62]));
    const r = await runAsync(
      app.driver,
      `async (file) => {
        const send = async (init, url = 'app://app/__host/read') => {
          try {
            const response = await fetch(url, { cache: 'no-store', ...init });
            const bytes = new Uint8Array(await response.arrayBuffer());
            return { status: response.status, text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) };
          } catch (e) {
            return { failed: String(e) };
          }
        };
        const message = (name, args) => JSON.stringify({ name, args });
        const read = (filePath) => window.orvHost.invoke('read_file', { filePath }).catch((e) => ({ rejected: e }));
        return {
          get: await send({}),
          query: await send({ method: 'POST', body: message('read_file', { filePath: file }) }, 'app://app/__host/read?x=1'),
          noBody: await send({ method: 'POST' }),
          notJson: await send({ method: 'POST', body: 'read this' }),
          other: await send({ method: 'POST', body: message('delete_file', { filePath: file }) }),
          missingPath: await send({ method: 'POST', body: message('read_file', {}) }),
          tooLong: await send({ method: 'POST', body: message('read_file', { filePath: 'x'.repeat(70000) }) }),
          valid: await send({ method: 'POST', body: message('read_file', { filePath: file }) }),
          whole: await read(file),
          // As text, so the order of its keys is compared too.
          missing: JSON.stringify(await read(file + '.none')),
          folder: await read(file.slice(0, file.lastIndexOf('/'))),
          notUtf8: await read(file + '.bad'),
          nul: await read(file + '\u0000x'),
          rejected: await window.orvHost.invoke('read_file', {}).catch((e) => ({ rejected: e })),
        };
      }`,
      file,
    );
    assert.equal(r.ok, true, r.error);
    const v = r.value;
    assert.equal(v.get.status, 405);
    assert.equal(v.query.status, 405);
    for (const k of ['noBody', 'notJson', 'other', 'missingPath', 'tooLong']) assert.equal(v[k].status, 422, k);
    assert.match(v.other.text, /delete_file cannot be sent to the read path/);
    assert.match(v.missingPath.text, /missing argument filePath/);
    assert.match(v.tooLong.text, /too long/);
    // The answer: the beside key, the value, then the text as it is.
    assert.equal(v.valid.status, 200);
    assert.equal(v.valid.text, 'content\n{"success":true,"content":null,"error":null}\n' + content);
    assert.deepEqual(v.whole, { success: true, content, error: null });
    assert.equal(v.missing, '{"success":false,"content":null,"error":"No such file or directory (os error 2)"}');
    assert.equal(v.folder.success, false);
    assert.match(v.folder.error, /\(os error 21\)$/);
    assert.equal(v.notUtf8.success, false);
    assert.equal(v.nul.error, 'path contains a NUL character');
    assert.match(v.rejected.rejected, /missing argument filePath/);
  });

  test('unknown commands and bad messages reject with a bare message string', async () => {
    for (const name of ['no_such_command', 'File_Exists']) {
      const r = await invoke(app.driver, name);
      assert.equal(r.ok, false);
      assert.equal(r.type, 'string');
      assert.match(r.error, new RegExp(name));
    }
    // The launcher runs nothing but the file manager's "show this file".
    const launched = await invoke(app.driver, 'launcher_execute', { program: 'sh', args: ['-c', 'true'] });
    assert.equal(launched.ok, false);
    assert.match(launched.error, /not allowed/);
  });

  test('a worker thread answers on the main loop, concurrent calls each once', async () => {
    const r = await runAsync(
      app.driver,
      '() => Promise.all(Array.from({ length: 20 }, (_, i) => window.orvHost.invoke("automation_echo", { value: { i, k: [i] } })))',
    );
    assert.equal(r.ok, true);
    assert.deepEqual(r.value, Array.from({ length: 20 }, (_, i) => ({ i, k: [i] })));
  });

  test('host events reach listeners until they unlisten', async () => {
    const r = await runAsync(
      app.driver,
      `async () => {
        const got = [];
        const unlisten = await window.orvHost.listen('hotkey-task-insert', (e) => got.push(e.payload));
        const other = await window.orvHost.listen('hotkey-note-insert', (e) => got.push(['note', e.payload]));
        const wait = () => new Promise((r) => setTimeout(r, 50));
        await window.orvHost.invoke('automation_emit', { event: 'hotkey-task-insert', payload: 'купить "хлеб"\\n</script>' });
        await window.orvHost.invoke('automation_emit', { event: 'hotkey-note-insert', payload: null });
        await wait();
        unlisten();
        await window.orvHost.invoke('automation_emit', { event: 'hotkey-task-insert', payload: 'late' });
        await wait();
        other();
        return got;
      }`,
    );
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(r.value, ['купить "хлеб"\n</script>', ['note', null]]);
  });

  test('the view keeps to the embedded page: other navigations and new windows are refused', async () => {
    const r = await runAsync(
      app.driver,
      `async () => {
        const opened = window.open('https://127.0.0.1:9/x');
        location.href = 'file:///etc/passwd';
        await new Promise((r) => setTimeout(r, 300));
        return { opened: opened === null, href: location.href, exists: await window.orvHost.invoke('file_exists', { filePath: '/' }) };
      }`,
    );
    assert.deepEqual(r, { ok: true, value: { opened: true, href: 'app://app/index.html', exists: true } });
    assert.deepEqual(await app.driver.getAllWindowHandles().then((h) => h.length), 1);
  });

  test('takes a non-empty screenshot of the window', async () => {
    const png = Buffer.from(await app.driver.takeScreenshot(), 'base64');
    assert.ok(png.length > 1000);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    assert.ok(width >= 320 && height >= 400, `screenshot ${width}x${height}`);
  });
});

// Polls check() until it gives a true value, at most ms milliseconds.
async function until(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(100);
  }
}

describe('closing the window', () => {
  // Ended tasks may still be finishing once the window has gone; the hot
  // keys must not stay held for them, or a program started meanwhile could
  // not take them.
  test('frees the hot keys while a task still runs', async (t) => {
    const holder = path.join(buildDir(), 'tests/host/hotkeys/x11_grab_holder');
    if (!existsSync(holder)) return t.skip('the grab holder is not built');
    // A server that takes the connection and never answers keeps a
    // webdav_list running on a worker.
    const sockets = new Set();
    const server = net.createServer((s) => sockets.add(s));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const running = () =>
      descendants(process.pid).some((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === automationBinary();
        } catch {
          return false;
        }
      });
    const windowShown = () => {
      try {
        execFileSync('xdotool', ['search', '--name', '^Quillbramble Orv$'], { stdio: 'pipe' });
        return true;
      } catch {
        return false;
      }
    };
    const app = await launch();
    let other;
    try {
      await waitForPage(app.driver);
      await app.driver.executeScript(
        `window.orvHost.invoke('webdav_list', { url: arguments[0], username: 'u', password: 'p', remotePath: '/',
           allowInvalidCerts: false }).catch(() => {});`,
        `http://127.0.0.1:${server.address().port}/`,
      );
      await until(() => sockets.size > 0, 10000, 'the request reaches the server');
      // Not awaited: the driver answers only once the program has ended.
      app.driver.executeScript(`window.orvHost.invoke('force_close', {});`).catch(() => {});
      await until(() => !windowShown(), 10000, 'the window closes');
      assert.ok(running(), 'the program waits for its task');
      // Ctrl+Shift+Alt+C (Control 4 | Shift 1 | Mod1 8).
      other = spawn(holder, ['c', '13'], { stdio: ['pipe', 'pipe', 'ignore'] });
      const status = await within(
        10000,
        new Promise((resolve) => other.stdout.once('data', (d) => resolve(String(d).trim()))),
        'the grab holder',
      );
      assert.equal(status, 'held');
    } finally {
      other?.stdin.end();
      other?.kill('SIGTERM');
      for (const s of sockets) s.destroy();  // the task fails and the program ends
      server.close();
      await app.close();
    }
  });
});
