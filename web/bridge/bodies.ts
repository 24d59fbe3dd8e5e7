// A write with a long text goes as request bodies to the page scheme's call
// path instead of as a message, one part after another: the host reads each
// as a stream and writes on a worker, so its main thread never takes the
// whole text at once. Each body is a line of JSON {call, part, parts, head}
// (`parts` and `head` with part 0 only), a line feed, then the part.

import { bareMessage } from './message';
import { CALL_URL } from './protocol';

/** A text's parts are at most this many UTF-16 units (one more to keep a surrogate pair). */
export const PART_LENGTH = 1 << 20;
/** A body of a text given as UTF-8 parts holds at most this many of its bytes. */
export const PART_BYTES = 1 << 20;

/** One body to the call path: the host's answer text, or a rejection with its text. */
function post(body: string | Uint8Array<ArrayBuffer>): Promise<string> {
  return fetch(CALL_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
    body,
    cache: 'no-store',
  }).then(
    (response) =>
      response.text().then((answer) => {
        if (!response.ok) throw answer;
        return answer;
      }),
    (error) => {
      throw bareMessage(error);
    },
  );
}

/** Cuts a text into parts of PART_LENGTH units; a part never ends between the halves of a surrogate pair. */
export function textParts(text: string): string[] {
  const parts: string[] = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(at + PART_LENGTH, text.length);
    if (end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) end++;
    parts.push(text.slice(at, end));
    at = end;
  }
  return parts;
}

/**
 * The bodies of UTF-8 parts: runs of PART_BYTES bytes cut from the parts as
 * they are (nothing joins the whole text first), at least one body. Bytes
 * may be cut anywhere, since the host joins them before reading the text.
 */
export function byteBodies(parts: Uint8Array[]): Uint8Array[][] {
  const bodies: Uint8Array[][] = [];
  let pieces: Uint8Array[] = [];
  let size = 0;
  for (const bytes of parts) {
    for (let at = 0; at < bytes.length; ) {
      const n = Math.min(bytes.length - at, PART_BYTES - size);
      pieces.push(bytes.subarray(at, at + n));
      size += n;
      at += n;
      if (size === PART_BYTES) {
        bodies.push(pieces);
        pieces = [];
        size = 0;
      }
    }
  }
  if (pieces.length || !bodies.length) bodies.push(pieces);
  return bodies;
}

/** Sends the message head and its one long text in parts; the last part's answer is the call's. */
export async function sendText(head: string, text: string): Promise<unknown> {
  const call = crypto.randomUUID();
  const parts = textParts(text);
  let answer = 'null';
  for (let part = 0; part < parts.length; part++) {
    const line = part === 0 ? { call, part, parts: parts.length, head } : { call, part };
    answer = await post(JSON.stringify(line) + '\n' + parts[part]);
  }
  return JSON.parse(answer);
}

/** Sends the message head and its text given as UTF-8 parts, in bodies of PART_BYTES. */
export async function sendBytes(head: string, parts: Uint8Array[]): Promise<unknown> {
  const lineEncoder = new TextEncoder();
  const bodies = byteBodies(parts);
  const call = crypto.randomUUID();
  const lines = (part: number) =>
    lineEncoder.encode(JSON.stringify(part === 0 ? { call, part, parts: bodies.length, head } : { call, part }) + '\n');
  // One buffer for every body: fetch copies a body's bytes when it is
  // called, so each body is built in the same place. The first line, which
  // carries the head, is the longest.
  let line = lines(0);
  const body = new Uint8Array(PART_BYTES + line.length);
  let answer = 'null';
  for (let part = 0; part < bodies.length; part++) {
    if (part > 0) line = lines(part);
    body.set(line, 0);
    let at = line.length;
    for (const piece of bodies[part]) {
      body.set(piece, at);
      at += piece.length;
    }
    answer = await post(body.subarray(0, at));
  }
  return JSON.parse(answer);
}
