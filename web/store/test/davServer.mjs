// A real WebDAV server for tests under Node: `rclone serve webdav` on a
// folder, on a loopback port, stopped by its PID and started again on the
// same port (a server outage). Server files are read and changed only
// through WebDAV (rclone caches its listings). Shared by the page's tests
// against the real host and by the end-to-end suite.
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

/** A loopback port that nothing listens on at the moment. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function startDav(dir, { user = 'orv', pass = 'secret-pass', baseUrl = '', port } = {}) {
  port ??= await freePort();
  const url = `http://127.0.0.1:${port}${baseUrl}/`;
  const auth = 'Basic ' + Buffer.from(`${user}:${pass}`).toString('base64');
  const log = [];
  let child = null;
  // Node's own HTTP client: a test page's fetch may be the DOM stand-in's,
  // which applies a browser's cross-origin rules.
  const request = (method, rel, body) =>
    new Promise((resolve, reject) => {
      const req = http.request(
        url + rel.replace(/^\//, ''),
        { method, headers: { Authorization: auth, Depth: '1' }, timeout: 15000 },
        (res) => {
          const chunks = [];
          res.on('data', (c) => chunks.push(c));
          res.on('error', reject);
          res.on('end', () => {
            const text = Buffer.concat(chunks).toString('utf8');
            const status = res.statusCode ?? 0;
            resolve({ status, ok: status >= 200 && status < 300, text: async () => text });
          });
        },
      );
      req.on('timeout', () => req.destroy(new Error(`${method} ${rel}: no answer within 15 s`)));
      req.on('error', reject);
      req.end(body);
    });
  const stop = async () => {
    const c = child;
    if (!c || c.exitCode !== null || c.signalCode !== null) return;
    c.kill('SIGTERM');
    for (let i = 0; i < 50 && c.exitCode === null && c.signalCode === null; i++) await sleep(100);
    if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
  };
  const start = async () => {
    const args = ['serve', 'webdav', dir, '--addr', `127.0.0.1:${port}`, '--user', user, '--pass', pass, '--config', '/dev/null'];
    if (baseUrl) args.push('--baseurl', baseUrl);
    // The port was free a moment ago, or was this server's before an outage
    // (then the old socket may linger a moment): a few tries.
    for (let attempt = 0; ; attempt++) {
      const c = spawn('rclone', args, { stdio: ['ignore', 'pipe', 'pipe'] });
      child = c;
      c.stdout.on('data', (d) => log.push(String(d)));
      c.stderr.on('data', (d) => log.push(String(d)));
      for (let i = 0; i <= 100; i++) {
        if (c.exitCode !== null) break;
        try {
          if ((await request('PROPFIND', '/')).status === 207) return;
        } catch {
          // not listening yet
        }
        await sleep(100);
      }
      await stop();
      if (attempt >= 4) throw new Error(`rclone did not start: ${log.join('')}`);
      await sleep(300);
    }
  };
  await start();
  return {
    url,
    port,
    user,
    pass,
    log,
    stop,
    /** Starts the server again on the same port and folder after `stop`. */
    restart: start,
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
    /** The names of the files in the server's folder, from a PROPFIND. */
    async names(rel = '/') {
      const res = await request('PROPFIND', rel);
      const xml = await res.text();
      const hrefs = [...xml.matchAll(/<(?:[A-Za-z]+:)?href>([^<]*)<\/(?:[A-Za-z]+:)?href>/g)].map((m) => m[1]);
      return hrefs
        .filter((h) => !h.endsWith('/'))
        .map((h) => decodeURIComponent(h.slice(h.lastIndexOf('/') + 1)))
        .sort();
    },
  };
}
