// @vitest-environment node
/// <reference types="node" />
// The real host's commands on standard input and output: the file-command
// cases of the host double answer the same through it, as do the mirror
// file names and conflict copies it gives, the folders follow
// XDG_DATA_HOME, the credential store carries over to the next run, a
// closed window answers nothing more, and the whole store runs against it
// and a real WebDAV server.
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { emptyAddInputs, taskFromAddForm } from '../components/tasks/forms';
import { setHost } from './host';
import { createFullStore } from './app';
import { createSessionManager } from './session';
import { storeCore } from './store';
import { checkAfter, fileCommandCases, prepareCase } from './test/fileCommandCases.mjs';
import { startDav, type DavServer } from './test/davServer.mjs';
import { HostDouble } from './test/hostDouble';
import { cases as serverNames } from './test/server-name-cases.json';
import { StdioHost, stdioHostBinary, stdioHostRequired } from './test/stdioHost';

const built = stdioHostBinary() !== null;

describe.skipIf(!built && !stdioHostRequired())('the real host on standard input and output', () => {
  let machine: string;
  const hosts: StdioHost[] = [];
  const run = (keyring?: Map<string, string>) => {
    const h = new StdioHost({ machine, keyring });
    hosts.push(h);
    return h;
  };
  beforeEach(() => {
    machine = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-stdio-'));
  });
  afterEach(async () => {
    setHost(null);
    await Promise.all(hosts.splice(0).map((h) => h.stop()));
    fs.rmSync(machine, { recursive: true, force: true });
  });

  it('is built', () => {
    expect(stdioHostBinary()).not.toBeNull();
  });

  it('answers every file-command case as the host double is required to', async () => {
    const host = run();
    const problems: string[] = [];
    for (const [i, c] of fileCommandCases.entries()) {
      const root = path.join(machine, 'cases', String(i));
      fs.mkdirSync(root, { recursive: true });
      const args = prepareCase(root, c);
      let got: string;
      try {
        got = JSON.stringify({ answer: await host.invoke(c.command, args) });
      } catch (err) {
        got = JSON.stringify({ reject: err });
      }
      const want = JSON.stringify(c.reject !== undefined ? { reject: c.reject } : { answer: c.answer });
      if (got !== want) problems.push(`${c.name}: ${got} instead of ${want}`);
      problems.push(...checkAfter(root, c).map((p) => `${c.name}: ${p}`));
    }
    expect(problems).toEqual([]);
  });

  it('names mirror files and conflict copies as the host double is required to', async () => {
    const host = run();
    const double = new HostDouble({ root: path.join(machine, 'double') });
    const answers = async (h: StdioHost | HostDouble) => {
      const names = [];
      for (const { remote } of serverNames) names.push(await h.invoke('sync_local_name', { remoteName: remote }));
      return names;
    };
    expect(await answers(host)).toEqual(serverNames.map((c) => c.local));
    expect(await answers(double)).toEqual(serverNames.map((c) => c.local));

    // Beside a file whose unmarked copy names of this second and the next
    // ones are taken, each host keeps its copy under the first free name.
    const keep = async (h: StdioHost | HostDouble, dir: string) => {
      fs.mkdirSync(dir, { recursive: true });
      const now = Math.floor(Date.now() / 1000);
      for (let d = 0; d < 5; d++) {
        const stamp = new Date((now + d) * 1000).toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
        fs.writeFileSync(path.join(dir, `a.conflict-${stamp}.txt`), 'earlier');
      }
      const copy = String(await h.invoke('keep_copy_beside', { filePath: dir + '/a.txt.txt', content: 'theirs' }));
      expect(fs.readFileSync(copy, 'utf8')).toBe('theirs');
      expect(fs.readdirSync(dir).filter((n) => fs.readFileSync(path.join(dir, n), 'utf8') === 'earlier')).toHaveLength(5);
      return copy.slice(dir.length).replace(/\d{8}-\d{6}/, '<stamp>');
    };
    expect(await keep(host, path.join(machine, 'real'))).toBe('/a.conflict-<stamp>.1.txt');
    expect(await keep(double, path.join(machine, 'double', 'copies'))).toBe('/a.conflict-<stamp>.1.txt');
  });

  it('names the folders below the machine folder, keeps passwords for the next run, and goes silent once the window is closed', async () => {
    const first = run(new Map());
    expect(await first.invoke('get_app_data_path')).toBe(first.appData);
    expect(await first.invoke('get_temp_path')).toBe(first.tmpDir);
    await expect(first.invoke('webdav_password_load', { username: 'u' })).rejects.toBe(
      'No matching entry found in secure storage',
    );
    await first.invoke('webdav_password_save', { username: 'u', password: 'p' });
    await expect(first.invoke('nope')).rejects.toBe('command nope not found');
    let answered = false;
    void first.invoke('force_close').then(() => (answered = true));
    await first.closed;
    expect(first.ended).toBe(true);
    void first.invoke('get_temp_path').then(() => (answered = true));
    await new Promise((r) => setTimeout(r, 100));
    expect(answered).toBe(false);

    const second = run(first.keyring);
    expect(await second.invoke('webdav_password_load', { username: 'u' })).toBe('p');
  });

  describe('with a WebDAV server', () => {
    let dav: DavServer;
    let serverDir: string;
    beforeAll(async () => {
      serverDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-stdio-dav-'));
      dav = await startDav(serverDir);
    }, 30000);
    afterAll(async () => {
      await dav?.stop();
      fs.rmSync(serverDir, { recursive: true, force: true });
    });

    it('runs the store: a server file opened, a task added here reaches the server, an outage is an error entry', async () => {
      // The store's workspace write scheduled last fires once the host is
      // gone; it says so on the console, which stays quiet for it.
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await dav.put('roundtrip.txt', 'alpha id:1\n');
      const host = run();
      setHost(host);
      const store = createFullStore(createSessionManager());
      storeCore(store).markSessionRestored();
      store.updateSettings({ webdavUrl: dav.url, webdavUser: dav.user, webdavPass: dav.pass });
      await store.webdavOpenTab('todo', '/roundtrip.txt');
      const key = store.getState().leftTabs[0].path!;
      expect(key).toBe(path.join(host.appData, 'notes-sync', 'roundtrip.txt'));
      expect(store.getState().tasks[key].map((t) => t.description)).toEqual(['alpha']);
      store.addTask(key, taskFromAddForm({ ...emptyAddInputs(), text: 'beta' })!);
      const report = await store.syncFiles();
      expect(report.errors).toEqual([]);
      expect(await dav.get('roundtrip.txt')).toMatch(/alpha id:1[\s\S]*beta|beta[\s\S]*alpha id:1/);

      await dav.stop();
      try {
        const down = await store.syncFiles();
        expect(down.errors.some((e) => e.startsWith('PROPFIND /: '))).toBe(true);
      } finally {
        await dav.restart();
      }
      expect((await store.syncFiles()).errors).toEqual([]);
    }, 60000);
  });
});
