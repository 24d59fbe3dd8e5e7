import { invoke, listen, setHost, type OrvHost } from './host';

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
});
