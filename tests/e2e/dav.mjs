// A real WebDAV server for end-to-end tests: `rclone serve webdav` on a
// folder, on a free loopback port, stopped by its PID. Server files are read
// and changed only through WebDAV (rclone caches its listings).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

import { freePort } from './harness.mjs';

export async function startDav(dir, { user = 'orv', pass = 'secret-pass', baseUrl = '' } = {}) {
  const port = await freePort();
  const args = ['serve', 'webdav', dir, '--addr', `127.0.0.1:${port}`, '--user', user, '--pass', pass, '--config', '/dev/null'];
  if (baseUrl) args.push('--baseurl', baseUrl);
  const log = [];
  const child = spawn('rclone', args, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => log.push(String(d)));
  child.stderr.on('data', (d) => log.push(String(d)));
  const url = `http://127.0.0.1:${port}${baseUrl}/`;
  const auth = 'Basic ' + Buffer.from(`${user}:${pass}`).toString('base64');
  const request = (method, rel, body) =>
    fetch(url + rel.replace(/^\//, ''), { method, body, headers: { Authorization: auth, Depth: '1' } });
  const stop = async () => {
    if (child.exitCode !== null) return;
    child.kill('SIGTERM');
    for (let i = 0; i < 50 && child.exitCode === null; i++) await sleep(100);
    if (child.exitCode === null) child.kill('SIGKILL');
  };
  for (let i = 0; ; i++) {
    if (child.exitCode !== null) throw new Error(`rclone exited: ${log.join('')}`);
    try {
      if ((await request('PROPFIND', '/')).status === 207) break;
    } catch {
      // not listening yet
    }
    if (i > 100) {
      await stop();
      throw new Error(`rclone did not start: ${log.join('')}`);
    }
    await sleep(100);
  }
  return {
    url,
    user,
    pass,
    log,
    stop,
    request,
    // A dropped connection (the server closing an idle one) reads as no answer.
    async get(rel) {
      try {
        const res = await request('GET', rel);
        return res.ok ? await res.text() : null;
      } catch {
        return null;
      }
    },
    async put(rel, text) {
      const res = await request('PUT', rel, text);
      if (!res.ok) throw new Error(`PUT ${rel}: ${res.status}`);
    },
  };
}

// Polls `probe` until it answers truthy, for at most `ms`; fails the test otherwise.
export async function until(what, probe, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await probe();
    if (last) return last;
    await sleep(200);
  }
  assert.fail(`${what} did not happen within ${ms} ms (last: ${JSON.stringify(last)})`);
}
