/// <reference types="node" />
// The host commands the store benchmark needs, on real files in a fresh
// temporary folder, answering in the host's JSON forms.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import type { HostEvent, OrvHost, Unlisten } from '../../web/store/host';

type Args = Record<string, unknown>;

export class BenchHost implements OrvHost {
  readonly root = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-bench-store-'));

  /** Writes a file below the root; returns its absolute path. */
  writeFile(rel: string, text: string): string {
    const p = path.join(this.root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, text);
    return p;
  }

  async invoke(name: string, args: Args = {}): Promise<unknown> {
    // Arguments and answers travel as JSON text, as through the real channel.
    const a = JSON.parse(JSON.stringify(args)) as Record<string, string>;
    return JSON.parse(JSON.stringify(this.answer(name, a)));
  }

  private answer(name: string, a: Record<string, string>): unknown {
    switch (name) {
      case 'get_app_data_path':
        return path.join(this.root, 'appdata');
      case 'get_temp_path':
        return path.join(this.root, 'tmp');
      case 'mkdir':
        fs.mkdirSync(a.dirPath, { recursive: true });
        return null;
      case 'file_exists':
        return fs.existsSync(a.filePath);
      case 'read_file':
        try {
          return { success: true, content: fs.readFileSync(a.filePath, 'utf8'), error: null };
        } catch (err) {
          return { success: false, content: null, error: String(err) };
        }
      case 'stat_file':
        try {
          const st = fs.statSync(a.filePath);
          return { success: true, stats: { mtime_ms: Math.floor(st.mtimeMs), mtime: '', size: st.size }, error: null };
        } catch (err) {
          return { success: false, stats: null, error: String(err) };
        }
      case 'write_file':
        try {
          fs.writeFileSync(a.filePath + '.tmp', a.content);
          fs.renameSync(a.filePath + '.tmp', a.filePath);
          return { success: true, error: null };
        } catch (err) {
          return { success: false, error: String(err) };
        }
      default:
        throw `unknown command ${name}`;
    }
  }

  async listen(_event: string, _handler: (event: HostEvent) => void): Promise<Unlisten> {
    return () => {};
  }

  dispose(): void {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}
