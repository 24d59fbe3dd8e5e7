/// <reference types="node" />
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { HostDouble } from './test/hostDouble';
import { checkAfter, fileCommandCases, prepareCase } from './test/fileCommandCases.mjs';

// The double must answer as the host does, or store tests prove nothing.
describe('host double file commands', () => {
  let root: string;
  beforeEach(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-cases-'));
  });
  afterEach(() => fs.rmSync(root, { recursive: true, force: true }));

  it.each(fileCommandCases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const host = new HostDouble({ root });
    const args = prepareCase(root, c);
    if (c.reject !== undefined) {
      await expect(host.invoke(c.command, args)).rejects.toBe(c.reject);
    } else {
      // Compare the JSON text: key order and null for absent values are part of the answer.
      expect(JSON.stringify(await host.invoke(c.command, args))).toBe(JSON.stringify(c.answer));
    }
    expect(checkAfter(root, c)).toEqual([]);
  });

  it('holds an answer until released', async () => {
    const host = new HostDouble({ root });
    const file = path.join(root, 'a.txt');
    const held = host.hold('write_file');
    let done = false;
    const pending = host.invoke('write_file', { filePath: file, content: 'x' }).then(() => (done = true));
    await held.reached;
    expect(done).toBe(false);
    expect(fs.existsSync(file)).toBe(false);
    held.release();
    await pending;
    expect(fs.readFileSync(file, 'utf8')).toBe('x');
  });
});
