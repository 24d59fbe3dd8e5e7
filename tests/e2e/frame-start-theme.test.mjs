// The window starts in the stored theme: from the moment it is mapped until
// the workspace has been restored, no frame on the screen shows the other
// theme ("auto" follows the system). The screen is read from the X server's
// frame buffer every few tens of milliseconds while the program starts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { makeDataHome, restoreEnded, startProgram } from './frame-support.mjs';
import { luminance, openScreen } from './screen.mjs';
import { workspaceWithTaskFile } from './tasks-support.mjs';
import { settingsWith } from './settings.mjs';

describe('the start in the stored theme', () => {
  let dir;
  let conf;
  let daemon;
  let screen;
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orv-e2e-start-theme-'));
    conf = path.join(dir, 'xsettingsd.conf');
    writeFileSync(conf, 'Net/ThemeName "Adwaita"\n');
    daemon = spawn('xsettingsd', ['-c', conf], { stdio: 'ignore' });
    await sleep(500);
    screen = openScreen();
    // A list long enough that the restore takes a while.
    const lines = [];
    for (let i = 0; i < 20000; i++) lines.push(`(${'ABC'[i % 3]}) 2024-01-0${1 + (i % 9)} Задача номер ${i} +проект${i % 7} @место${i % 5}`);
    writeFileSync(path.join(dir, 'todo.txt'), lines.join('\n') + '\n');
  });
  after(() => {
    screen?.close();
    if (daemon && daemon.exitCode === null) daemon.kill('SIGTERM');
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The middle of the screen, where the centred window always is.
  const sample = () => {
    const w = 400;
    const h = 300;
    return luminance(screen.grab(Math.floor(screen.width / 2 - w / 2), Math.floor(screen.height / 2 - h / 2), w, h));
  };

  for (const c of [
    { theme: 'dark', system: 'Adwaita', dark: true },
    { theme: 'light', system: 'Adwaita-dark', dark: false },
    { theme: 'auto', system: 'Adwaita-dark', dark: true },
    { theme: 'auto', system: 'Adwaita', dark: false },
  ]) {
    test(`"${c.theme}" with the system theme ${c.system}: every frame from the map on is ${c.dark ? 'dark' : 'light'}`, async () => {
      writeFileSync(conf, `Net/ThemeName "${c.system}"\n`);
      daemon.kill('SIGHUP');
      await sleep(300);
      const data = makeDataHome();
      workspaceWithTaskFile(data.appData, path.join(dir, 'todo.txt'), { settings: settingsWith({ theme: c.theme }) });
      const frames = [];
      const t0 = Date.now();
      let sampling = true;
      const loop = (async () => {
        while (sampling) {
          frames.push({ t: Date.now() - t0, ...sample() });
          await sleep(20);
        }
      })();
      let app;
      try {
        app = await startProgram(data.home);
        await restoreEnded(app.driver);
        await sleep(500);
        sampling = false;
        await loop;
        const shown = await app.driver.executeScript(
          'return document.querySelector(".app-root").classList.contains("theme-dark") ? "dark" : "light"',
        );
        assert.equal(shown, c.dark ? 'dark' : 'light');
      } finally {
        sampling = false;
        await loop;
        await app?.close();
        data.remove();
      }
      // Before the map the screen's root is black (but for the pointer, a
      // few hundred pixels); the window shows from the first frame with a
      // twentieth painted. A frame judges by its painted part: a black part
      // is the root not yet drawn over, in either theme.
      const mapped = frames.findIndex((f) => f.painted > 0.05);
      assert.ok(mapped >= 0, 'the window was never seen');
      const seen = frames.slice(mapped);
      assert.ok(seen.length >= 10, `only ${seen.length} frames seen`);
      const wrong = seen.filter((f) => f.painted > 0.05 && (c.dark ? f.lum > 0.5 : f.lum < 0.5));
      assert.deepEqual(
        wrong.map((f) => `${f.t} ms: ${f.lum.toFixed(2)} over ${Math.round(f.painted * 100)}%`),
        [],
        `frames of the other theme among ${seen.length} (${seen[0].t}-${seen.at(-1).t} ms)`,
      );
    });
  }
});
