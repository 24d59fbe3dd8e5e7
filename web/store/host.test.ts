import { writeFileSafe } from './files';
import { invoke, invokeWithParts, listen, setHost, type OrvHost } from './host';

describe('host bridge', () => {
  afterEach(() => {
    setHost(null);
    delete window.orvHost;
  });

  it('passes on the bare message of a rejection, whatever form it arrives in', async () => {
    const answers: unknown[] = [new Error('invalid args `filePath`'), 'HTTP 404: gone', { message: 'odd' }];
    const host: OrvHost = {
      invoke: () => Promise.reject(answers.shift()),
      listen: () => Promise.reject(new Error('no such event')),
    };
    window.orvHost = host;
    await expect(invoke('read_file', {})).rejects.toBe('invalid args `filePath`');
    await expect(invoke('webdav_read', {})).rejects.toBe('HTTP 404: gone');
    await expect(invoke('x')).rejects.toBe('odd');
    await expect(listen('e', () => {})).rejects.toBe('no such event');
  });

  it('uses the host set for tests before the page host, and rejects without either', async () => {
    window.orvHost = { invoke: async () => 'page', listen: async () => () => {} };
    setHost({ invoke: async (name, args) => [name, args], listen: async () => () => {} });
    expect(await invoke('get_temp_path')).toEqual(['get_temp_path', {}]);
    setHost(null);
    expect(await invoke('get_temp_path')).toBe('page');
    delete window.orvHost;
    await expect(invoke('get_temp_path')).rejects.toBe('host unavailable');
  });

  it('sends a text given in parts as its parts when long, and as one joined text when short or when the host takes no parts', async () => {
    const enc = new TextEncoder();
    // A character cut between two parts, as parts made elsewhere may be.
    const cut = enc.encode('é');
    const short = [enc.encode('{"a":'), cut.subarray(0, 1), cut.subarray(1), enc.encode('}')];
    const long = [enc.encode('x'.repeat(70000)), enc.encode('ё')];
    const calls: unknown[] = [];
    const plain: OrvHost = { invoke: async (name, args) => (calls.push(['invoke', name, args]), { success: true }), listen: async () => () => {} };
    const withParts: OrvHost = {
      ...plain,
      invokeParts: async (name, args, key, parts) => (calls.push(['parts', name, args, key, parts.length]), { success: true }),
    };
    setHost(withParts);
    await invokeWithParts('write_file', { filePath: '/s' }, 'content', short);
    await invokeWithParts('write_file', { filePath: '/s' }, 'content', long);
    setHost(plain);
    await invokeWithParts('write_file', { filePath: '/s' }, 'content', long);
    expect(calls).toEqual([
      ['invoke', 'write_file', { filePath: '/s', content: '{"a":é}' }],
      ['parts', 'write_file', { filePath: '/s' }, 'content', 2],
      ['invoke', 'write_file', { filePath: '/s', content: 'x'.repeat(70000) + 'ё' }],
    ]);
    setHost({ ...plain, invokeParts: () => Promise.reject(new Error('refused')) });
    await expect(invokeWithParts('write_file', {}, 'content', long)).rejects.toBe('refused');
  });

  it('writes a long file text as its UTF-8 bytes in parts and a short one as text; a refused write is a failed result', async () => {
    const sent: Array<[string, unknown]> = [];
    const decoder = new TextDecoder();
    setHost({
      invoke: async (_name, args) => (sent.push(['text', args]), { success: true }),
      invokeParts: async (_name, args, key, parts) => (sent.push(['parts', [args, key, parts.map((p) => decoder.decode(p)).join('')]]), { success: true }),
      listen: async () => () => {},
    });
    const long = 'задача +проект 😀\n'.repeat(5000);
    expect(await writeFileSafe('/w/a.txt', 'a\n')).toEqual({ ok: true, value: undefined });
    expect(await writeFileSafe('/w/b.txt', long)).toEqual({ ok: true, value: undefined });
    expect(sent).toEqual([
      ['text', { filePath: '/w/a.txt', content: 'a\n' }],
      ['parts', [{ filePath: '/w/b.txt' }, 'content', long]],
    ]);
    setHost({ invoke: async () => ({}), invokeParts: () => Promise.reject(new Error('Permission denied (os error 13)')), listen: async () => () => {} });
    expect(await writeFileSafe('/w/b.txt', long)).toEqual({ ok: false, error: 'Permission denied (os error 13)' });
  });
});
