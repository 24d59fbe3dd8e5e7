// The host object the page calls: each call goes the way that suits it —
// a plain message, long texts beside the message's head, request bodies in
// parts, or the read path — and writes and reads keep the order they were
// asked in.

import { sendBytes, sendText } from './bodies';
import { answerOf, bareMessage, encode, type Message } from './message';
import { BODY_COMMAND, READ_COMMAND } from './protocol';
import { startRead, readAnswer } from './read';
import type { Channel, HostEvent, OrvHost, Unlisten } from './types';

/** What the bridge installs: the page's host, plus the delivery of events (not enumerable). */
export interface BridgeHost extends OrvHost {
  invoke(name: string, args?: unknown): Promise<unknown>;
  invokeParts(name: string, args: unknown, key: unknown, parts: unknown): Promise<unknown>;
  readonly __deliver: (event: string, payload: unknown) => void;
}

const settled = () => {};

const errorOf = (e: unknown) => String(e && (e as { message?: unknown }).message ? (e as { message: unknown }).message : e);

const filePathOf = (args: unknown): unknown => (args ? (args as { filePath?: unknown }).filePath : args);

/** A frozen host that sends its calls over `channel` and the page scheme. */
export function createHost(channel: Channel): BridgeHost {
  const listeners = new Map<string, Set<{ handler: (event: HostEvent) => void }>>();

  const send = (message: Message) =>
    channel.postMessage(message).then(answerOf, (error) => {
      throw bareMessage(error);
    });

  // Writes go one after another in the order they were asked for: a short
  // write sent while the parts of a long one are still on their way would
  // otherwise reach the host first, and the older text would be written last.
  // A read waits for the writes of its file asked for before it, so it sees
  // them; a write waits until the reads asked for before it have been read
  // by the host (their answers have begun), so they do not see it.
  let writes: Promise<void> = Promise.resolve();
  let reads: Promise<void> = Promise.resolve();
  const writesOf = new Map<string, Promise<void>>();
  const write = (args: unknown, start: () => Promise<unknown>) => {
    const run = Promise.all([writes, reads]).then(start);
    writes = run.then(settled, settled);
    const path = filePathOf(args);
    if (typeof path === 'string') {
      const done = run.then(settled, settled);
      writesOf.set(path, done);
      done.then(() => {
        if (writesOf.get(path) === done) writesOf.delete(path);
      });
    }
    return run;
  };
  const read = (message: string, args: unknown) => {
    const path = filePathOf(args);
    const before = typeof path === 'string' ? writesOf.get(path) || Promise.resolve() : writes;
    const started = before.then(() => startRead(message));
    reads = Promise.all([reads, started.catch(settled)]).then(settled);
    return started.then((response) =>
      readAnswer(response).catch((error) => {
        throw bareMessage(error);
      }),
    );
  };

  const host = {
    invoke(name: string, args?: unknown): Promise<unknown> {
      let message: Message;
      try {
        message = encode(name, args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject(errorOf(e));
      }
      if (name === READ_COMMAND && typeof message === 'string') return read(message, args);
      if (name !== BODY_COMMAND) return send(message);
      const body = Array.isArray(message) && message.length === 2;
      return write(args, () => (body ? sendText(message[0], message[1]) : send(message)));
    },
    // A call whose text argument `key` is given as UTF-8 parts; only
    // write_file, in the same order as the other writes.
    invokeParts(name: string, args: unknown, key: unknown, parts: unknown): Promise<unknown> {
      if (
        name !== BODY_COMMAND ||
        typeof key !== 'string' ||
        !Array.isArray(parts) ||
        !parts.every((p) => p instanceof Uint8Array)
      )
        return Promise.reject('invalid command message: only write_file takes its text in parts');
      let head: string;
      try {
        const record = (args || {}) as Record<string, unknown>;
        const rest: Record<string, unknown> = {};
        for (const k of Object.keys(record)) if (k !== key) rest[k] = record[k];
        head = JSON.stringify({ name, args: rest, beside: [key] });
      } catch (e) {
        return Promise.reject(errorOf(e));
      }
      return write(args, () => sendBytes(head, parts));
    },
    listen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten> {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      // One entry per registration, so the same handler may listen twice.
      const entry = { handler };
      set.add(entry);
      return Promise.resolve(() => {
        set.delete(entry);
      });
    },
  };
  // The host hands an event to the listeners by calling this.
  Object.defineProperty(host, '__deliver', {
    value(event: string, payload: unknown) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try {
          entry.handler({ payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  return Object.freeze(host) as BridgeHost;
}
