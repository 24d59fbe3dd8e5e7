// A real WebDAV server for end-to-end tests (rclone on loopback, shared with
// the page's tests against the real host) and a bounded poll.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

export { startDav } from '../../web/store/test/davServer.mjs';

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
