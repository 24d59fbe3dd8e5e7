// A file is read through the read path of the page scheme: the answer
// arrives as a stream, decoded piece by piece, so neither the host nor the
// page takes the whole text in one turn. A 200 body is the beside key (empty
// when none), a line feed, the value's JSON, a line feed, then the long text.

import { bareMessage } from './message';
import { READ_URL } from './protocol';

/** Posts the message of a read: the response once the host has begun to answer, or a rejection with its text. */
export function startRead(message: string): Promise<Response> {
  return fetch(READ_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
    body: message,
    cache: 'no-store',
  }).then(
    (response) => {
      if (!response.ok)
        return response.text().then((answer) => {
          throw answer;
        });
      return response;
    },
    (error) => {
      throw bareMessage(error);
    },
  );
}

/** The value a read's streamed answer carries, with the long text in place. */
export async function readAnswer(response: Response): Promise<unknown> {
  const reader = response.body!.getReader();
  // A byte-order mark at the text's start stays in it.
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const pieces: string[] = [];
  let head = '';
  let key: string | null = null;
  let value: unknown;
  const take = (text: string) => {
    if (value !== undefined) return void (text && pieces.push(text));
    head += text;
    const first = head.indexOf('\n');
    const second = first < 0 ? -1 : head.indexOf('\n', first + 1);
    if (second < 0) return;
    key = head.slice(0, first);
    value = JSON.parse(head.slice(first + 1, second));
    const rest = head.slice(second + 1);
    head = '';
    if (rest) pieces.push(rest);
  };
  for (;;) {
    const { done, value: bytes } = await reader.read();
    if (done) break;
    take(decoder.decode(bytes, { stream: true }));
  }
  take(decoder.decode());
  if (value === undefined) throw 'the answer of the read came incomplete';
  if (key) (value as Record<string, unknown>)[key] = pieces.join('');
  return value;
}
