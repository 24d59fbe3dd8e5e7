import { createHost } from './host';
import { CALL_URL, LONG_TEXT, READ_URL } from './protocol';

// The host side as the bridge sees it: the channel's message handler and the
// page scheme's two POST paths, each answering from a queue of its own.
type Answer = () => Promise<unknown>;

interface Post {
  url: string;
  body: string | Uint8Array;
}

const enc = new TextEncoder();

/** A response of the page scheme: its text, and its body as a stream of these chunks. */
function response(status: number, chunks: Array<string | Uint8Array>) {
  const queue = chunks.map((c) => (typeof c === 'string' ? enc.encode(c) : c));
  return {
    ok: status === 200,
    status,
    text: async () => queue.map((c) => new TextDecoder().decode(c)).join(''),
    body: { getReader: () => ({ read: async () => (queue.length ? { done: false, value: queue.shift() } : { done: true }) }) },
  };
}

function fakeHost() {
  const messages: unknown[] = [];
  const posts: Post[] = [];
  const channelAnswers: Answer[] = [];
  const callAnswers: Answer[] = [];
  const readAnswers: Answer[] = [];
  const order: string[] = [];
  const channel = {
    postMessage: (message: string | string[]) => {
      messages.push(message);
      order.push('channel');
      return (channelAnswers.shift() ?? (async () => 'null'))();
    },
  };
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    // fetch copies a body's bytes when it is called.
    const body = init.body instanceof Uint8Array ? init.body.slice() : (init.body as string);
    posts.push({ url, body });
    const answers = url === READ_URL ? readAnswers : url === CALL_URL ? callAnswers : [];
    order.push(url === READ_URL ? 'read' : url === CALL_URL ? 'call' : url);
    return (answers.shift() ?? (async () => response(200, ['null'])))();
  });
  vi.spyOn(crypto, 'randomUUID').mockReturnValue('0-0-0-0-1');
  return { host: createHost(channel), messages, posts, channelAnswers, callAnswers, readAnswers, order };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

/** The line in front of a body and what follows it. */
function split(body: string | Uint8Array): [unknown, string] {
  const text = typeof body === 'string' ? body : new TextDecoder().decode(body);
  const at = text.indexOf('\n');
  return [JSON.parse(text.slice(0, at)), text.slice(at + 1)];
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the page half of the host bridge', () => {
  const long = 'q"\\\n'.repeat(LONG_TEXT / 4);
  const short = long.slice(1);

  it('sends each call the way that suits it', async () => {
    const cases: Array<[string, string, Record<string, unknown> | undefined, string, unknown]> = [
      ['a short call', 'stat_file', { filePath: '/x', z: 1 }, 'channel', '{"name":"stat_file","args":{"filePath":"/x","z":1}}'],
      ['no arguments', 'get_temp_path', undefined, 'channel', '{"name":"get_temp_path","args":{}}'],
      ['a text one unit short', 'webdav_write', { content: short }, 'channel', JSON.stringify({ name: 'webdav_write', args: { content: short } })],
      ['a long text beside the head', 'webdav_write', { url: 'u', content: long, n: [1] }, 'channel',
        ['{"name":"webdav_write","args":{"url":"u","n":[1]},"beside":["content"]}', long]],
      ['two long texts of a write', 'write_file', { filePath: '/x', a: long, b: long }, 'channel',
        ['{"name":"write_file","args":{"filePath":"/x"},"beside":["a","b"]}', long, long]],
      ['a long write', 'write_file', { filePath: '/x', content: long }, 'call', undefined],
      ['a read', 'read_file', { filePath: '/x' }, 'read', '{"name":"read_file","args":{"filePath":"/x"}}'],
      ['a read with a long text', 'read_file', { filePath: long }, 'channel',
        ['{"name":"read_file","args":{},"beside":["filePath"]}', long]],
    ];
    for (const [what, name, args, way, sent] of cases) {
      const { host, messages, posts, order, readAnswers } = fakeHost();
      readAnswers.push(async () => response(200, ['\n{"success":true}\n']));
      await host.invoke(name, args);
      expect(order, what).toEqual([way]);
      if (way === 'channel') expect(messages[0], what).toEqual(sent);
      if (way === 'read') expect(posts[0].body, what).toBe(sent);
    }
  });

  it('takes the long texts of an answer from beside it and the text of a read from its stream', async () => {
    const { host, channelAnswers, readAnswers } = fakeHost();
    const text = '\ufeffa"\\\n'.repeat(20000);
    channelAnswers.push(async () => ['{"success":true,"content":null,"error":null}', 'content', text]);
    const answer = (await host.invoke('webdav_read', { url: '/x' })) as Record<string, unknown>;
    expect(Object.keys(answer)).toEqual(['success', 'content', 'error']);
    expect(answer.content).toBe(text);

    // The head may arrive in pieces, a character may be cut between chunks,
    // and a byte-order mark at the text's start stays in it.
    const bytes = enc.encode('\ufeffé\n\0ё');
    readAnswers.push(async () =>
      response(200, ['cont', 'ent\n{"success":true,"content":null,', '"error":null}\n', bytes.subarray(0, 4), bytes.subarray(4)]),
    );
    const read = (await host.invoke('read_file', { filePath: '/x' })) as Record<string, unknown>;
    expect(Object.keys(read)).toEqual(['success', 'content', 'error']);
    expect(read.content).toBe('\ufeffé\n\0ё');
  });

  it('sends a long write to the call path in parts, the last answer being the call’s', async () => {
    const { host, posts, callAnswers } = fakeHost();
    const part = 1 << 20;
    const text = 'a'.repeat(part - 1) + '\u{1F600}' + 'b'.repeat(part) + 'c';
    callAnswers.push(async () => response(200, ['null']), async () => response(200, ['null']), async () => response(200, ['{"success":true}']));
    expect(await host.invoke('write_file', { filePath: '/x', content: text })).toEqual({ success: true });
    expect(posts.every((p) => p.url === CALL_URL)).toBe(true);
    const head = '{"name":"write_file","args":{"filePath":"/x"},"beside":["content"]}';
    expect(posts.map((p) => split(p.body)[0])).toEqual([
      { call: '0-0-0-0-1', part: 0, parts: 3, head },
      { call: '0-0-0-0-1', part: 1 },
      { call: '0-0-0-0-1', part: 2 },
    ]);
    expect(posts.map((p) => split(p.body)[1]).join('')).toBe(text);

    // Parts given as bytes go the same way, in bodies of 1 MiB built in one buffer.
    posts.length = 0;
    callAnswers.push(async () => response(200, ['null']), async () => response(200, ['{"success":true}']));
    const bytes = [enc.encode('ё'.repeat(part / 2)), enc.encode('z')];
    expect(await host.invokeParts('write_file', { filePath: '/x', mode: 1 }, 'content', bytes)).toEqual({ success: true });
    expect(posts.map((p) => split(p.body)[0])).toEqual([
      { call: '0-0-0-0-1', part: 0, parts: 2, head: '{"name":"write_file","args":{"filePath":"/x","mode":1},"beside":["content"]}' },
      { call: '0-0-0-0-1', part: 1 },
    ]);
    expect(posts.map((p) => split(p.body)[1]).join('')).toBe('ё'.repeat(part / 2) + 'z');
  });

  it('rejects with the bare message on every path, and sends nothing after a refused part', async () => {
    const cases: Array<[string, (h: ReturnType<typeof fakeHost>) => Promise<unknown>, string, number]> = [
      ['the channel refuses', (h) => (h.channelAnswers.push(() => Promise.reject(new Error('command nope not found'))), h.host.invoke('nope')),
        'command nope not found', 0],
      ['a part is refused', (h) => (h.callAnswers.push(async () => response(422, ['disk full'])), h.host.invoke('write_file', { filePath: '/x', content: long + long.repeat(16) })),
        'disk full', 1],
      ['a body cannot be sent', (h) => (h.callAnswers.push(() => Promise.reject(new TypeError('Load failed'))), h.host.invokeParts('write_file', {}, 'content', [enc.encode(long)])),
        'Load failed', 1],
      ['a read is refused', (h) => (h.readAnswers.push(async () => response(422, ['missing argument filePath'])), h.host.invoke('read_file', {})),
        'missing argument filePath', 1],
      ['a read cannot be sent', (h) => (h.readAnswers.push(() => Promise.reject(new TypeError('Load failed'))), h.host.invoke('read_file', { filePath: '/x' })),
        'Load failed', 1],
      ['a read ends early', (h) => (h.readAnswers.push(async () => response(200, ['content\n{"succ'])), h.host.invoke('read_file', { filePath: '/x' })),
        'the answer of the read came incomplete', 1],
      ['arguments that are not JSON', (h) => h.host.invoke('stat_file', { n: 1n }), 'Do not know how to serialize a BigInt', 0],
      ['parts of another command', (h) => h.host.invokeParts('webdav_write', {}, 'content', [enc.encode('x')]),
        'invalid command message: only write_file takes its text in parts', 0],
      ['parts that are not bytes', (h) => h.host.invokeParts('write_file', {}, 'content', ['x']),
        'invalid command message: only write_file takes its text in parts', 0],
    ];
    for (const [what, call, message, fetched] of cases) {
      const h = fakeHost();
      await expect(call(h), what).rejects.toBe(message);
      expect(h.posts.length, what).toBe(fetched);
    }
  });

  it('keeps writes in order, reads after the writes of their file, and writes after the reads asked before them', async () => {
    const { host, order, posts, messages, channelAnswers, callAnswers, readAnswers } = fakeHost();
    // A long write whose only part the host holds; then a short write of
    // another file and a read of each file, asked for while it waits.
    const held = deferred<unknown>();
    callAnswers.push(() => held.promise);
    readAnswers.push(async () => response(200, ['\n{"content":"c"}\n']), async () => response(200, ['\n{"content":"a"}\n']));
    const done: string[] = [];
    const calls = [
      host.invoke('write_file', { filePath: '/a', content: long }).then(() => done.push('long')),
      host.invoke('write_file', { filePath: '/b', content: 'b' }).then(() => done.push('short')),
      host.invoke('read_file', { filePath: '/a' }).then(() => done.push('read a')),
      host.invoke('read_file', { filePath: '/c' }).then(() => done.push('read c')),
    ];
    await settle();
    // The read of another file does not wait; nothing else overtakes the long write.
    expect(order.sort()).toEqual(['call', 'read']);
    expect(posts.find((p) => p.url === READ_URL)?.body).toBe('{"name":"read_file","args":{"filePath":"/c"}}');
    held.resolve(response(200, ['{"success":true}']));
    await Promise.all(calls);
    expect(order.sort()).toEqual(['call', 'channel', 'read', 'read']);
    expect(done.slice(0, 2)).toEqual(['read c', 'long']);
    expect(posts.at(-1)?.body).toBe('{"name":"read_file","args":{"filePath":"/a"}}');

    // A write waits until a read asked before it has been answered by the
    // host, not until its text has come; a failed write holds up nothing.
    order.length = 0;
    const answered = deferred<unknown>();
    const chunk = deferred<{ done: boolean; value?: Uint8Array }>();
    let first = true;
    const stream = { getReader: () => ({ read: () => (first ? ((first = false), chunk.promise) : Promise.resolve({ done: true })) }) };
    readAnswers.push(() => answered.promise);
    const read = host.invoke('read_file', { filePath: '/a' });
    channelAnswers.push(() => Promise.reject(new Error('Permission denied (os error 13)')));
    const failed = host.invoke('write_file', { filePath: '/a', content: 'x' }).catch((e) => e);
    const after = host.invoke('write_file', { filePath: '/a', content: 'y' });
    await settle();
    expect(order).toEqual(['read']);
    answered.resolve({ ok: true, body: stream });
    expect(await failed).toBe('Permission denied (os error 13)');
    await after;
    expect(order).toEqual(['read', 'channel', 'channel']);
    expect(messages.at(-1)).toBe('{"name":"write_file","args":{"filePath":"/a","content":"y"}}');
    let readDone = false;
    void read.then(() => (readDone = true));
    await settle();
    expect(readDone).toBe(false);
    chunk.resolve({ done: false, value: enc.encode('\n"old"\n') });
    expect(await read).toBe('old');
  });

  it('hands events to each registration until it stops listening, past a failing handler', async () => {
    const { host } = fakeHost();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const got: unknown[] = [];
    const handler = (e: { payload: unknown }) => got.push(e.payload);
    const stop = await host.listen('hotkey-note-insert', handler);
    await host.listen('hotkey-note-insert', () => {
      throw new Error('broken');
    });
    await host.listen('hotkey-note-insert', handler);
    await host.listen('other', () => got.push('wrong'));
    host.__deliver('hotkey-note-insert', { b: [1] });
    stop();
    host.__deliver('hotkey-note-insert', 2);
    host.__deliver('nobody', 3);
    expect(got).toEqual([{ b: [1] }, { b: [1] }, 2]);
    expect(console.error).toHaveBeenCalledTimes(2);
    expect(Object.keys(host)).toEqual(['invoke', 'invokeParts', 'listen']);
    expect(Object.isFrozen(host)).toBe(true);
  });
});
