/// <reference types="node" />
// A stand-in for the native host in page tests: the local file commands run
// on real files (and name files by the engine's rules), answers arrive
// asynchronously and in JSON form, errors read as the host writes them, and
// any answer can be held back so a test can act while a command is in
// flight. The shell's dialogs answer from a script the test sets.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import type { HostEvent, OrvHost, Unlisten } from '../host';

// glibc's texts for the error codes file commands meet.
const STRERROR: Record<number, string> = {
  1: 'Operation not permitted',
  2: 'No such file or directory',
  5: 'Input/output error',
  9: 'Bad file descriptor',
  12: 'Cannot allocate memory',
  13: 'Permission denied',
  16: 'Device or resource busy',
  17: 'File exists',
  18: 'Invalid cross-device link',
  20: 'Not a directory',
  21: 'Is a directory',
  22: 'Invalid argument',
  23: 'Too many open files in system',
  24: 'Too many open files',
  26: 'Text file busy',
  27: 'File too large',
  28: 'No space left on device',
  30: 'Read-only file system',
  31: 'Too many links',
  36: 'File name too long',
  39: 'Directory not empty',
  40: 'Too many levels of symbolic links',
  122: 'Disk quota exceeded',
};

export const NOT_UTF8 = 'stream did not contain valid UTF-8';

/** The host's display text of an operating-system error. */
export function osErrorText(err: unknown): string {
  const e = err as NodeJS.ErrnoException;
  const code = typeof e?.errno === 'number' ? Math.abs(e.errno) : 0;
  const text = STRERROR[code] ?? `Unknown error ${code}`;
  return `${text} (os error ${code})`;
}

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const lossy = new TextDecoder('utf-8', { ignoreBOM: true });

/** Proleptic Gregorian UTC text of whole seconds since the epoch. */
export function utcText(s: bigint): string {
  const z = s / 86400n + 719468n;
  const sod = s % 86400n;
  const era = z / 146097n;
  const doe = z % 146097n;
  const yoe = (doe - doe / 1460n + doe / 36524n - doe / 146096n) / 365n;
  const doy = doe - (365n * yoe + yoe / 4n - yoe / 100n);
  const mp = (5n * doy + 2n) / 153n;
  const day = doy - (153n * mp + 2n) / 5n + 1n;
  const month = mp < 10n ? mp + 3n : mp - 9n;
  const year = yoe + 400n * era + (month <= 2n ? 1n : 0n);
  const p2 = (n: bigint) => n.toString().padStart(2, '0');
  return (
    `${year.toString().padStart(4, '0')}-${p2(month)}-${p2(day)} ` +
    `${p2(sod / 3600n)}:${p2((sod % 3600n) / 60n)}:${p2(sod % 60n)}`
  );
}

type Args = Record<string, unknown>;

interface Hold {
  name: string;
  match: (args: Args) => boolean;
  gate: Promise<void>;
  open: () => void;
  reached: Promise<void>;
  signal: () => void;
  used: boolean;
}

export interface HeldCall {
  /** Settles once a matching call has arrived and is waiting. */
  reached: Promise<void>;
  /** Lets the held call run and answer. */
  release(): void;
}

export interface CallRecord {
  name: string;
  args: Args;
}

type Handler = (args: Args) => unknown;

export interface HostDoubleOptions {
  /** Folder under which the application-data and temporary folders lie. */
  root?: string;
  /** Answer of `get_app_data_path`; default ROOT/appdata/com.quillbramble.orv. */
  appDataPath?: string;
  /** Answer of `get_temp_path`; default ROOT/tmp/. */
  tempPath?: string;
}

function requireText(name: string, args: Args, key: string): string {
  const v = args[key];
  if (typeof v !== 'string') {
    throw `invalid args \`${key}\` for command \`${name}\`: ${v === undefined ? 'missing' : 'not a string'}`;
  }
  return v;
}

function hostPath(p: string): string {
  return p.replace(/\\/g, '/');
}

/** The credential store's answer when it holds no password for the user. */
export const NO_ENTRY = 'No matching entry found in secure storage';

function fileCommands(failWrites: Set<string>): Record<string, (name: string, args: Args) => unknown> {
  return {
    read_file(name, args) {
      const p = hostPath(requireText(name, args, 'filePath'));
      let bytes: Buffer;
      try {
        bytes = fs.readFileSync(p);
      } catch (e) {
        return { success: false, content: null, error: osErrorText(e) };
      }
      try {
        return { success: true, content: utf8.decode(bytes), error: null };
      } catch {
        return { success: false, content: null, error: NOT_UTF8 };
      }
    },
    write_file(name, args) {
      const p = hostPath(requireText(name, args, 'filePath'));
      const content = requireText(name, args, 'content');
      if (failWrites.has(p)) return { success: false, error: 'No space left on device (os error 28)' };
      const parent = path.dirname(p);
      if (parent !== p) {
        try {
          fs.statSync(parent);
        } catch {
          try {
            fs.mkdirSync(parent, { recursive: true });
          } catch (e) {
            return { success: false, error: osErrorText(e) };
          }
        }
      }
      try {
        fs.writeFileSync(p, content, 'utf8');
        return { success: true, error: null };
      } catch (e) {
        return { success: false, error: osErrorText(e) };
      }
    },
    mkdir(name, args) {
      const p = hostPath(requireText(name, args, 'dirPath'));
      try {
        fs.mkdirSync(p, { recursive: true });
        if (!fs.statSync(p).isDirectory()) throw Object.assign(new Error(), { errno: -17 });
        return { success: true, error: null };
      } catch (e) {
        return { success: false, error: osErrorText(e) };
      }
    },
    stat_file(name, args) {
      const p = hostPath(requireText(name, args, 'filePath'));
      try {
        const st = fs.statSync(p, { bigint: true });
        const ns = st.mtimeNs;
        const before = ns < 0n;
        return {
          success: true,
          stats: {
            mtime_ms: before ? 0 : Number(ns / 1000000n),
            mtime: before ? '' : utcText(ns / 1000000000n),
            size: Number(st.size),
          },
          error: null,
        };
      } catch (e) {
        return { success: false, stats: null, error: osErrorText(e) };
      }
    },
    file_exists(name, args) {
      const p = hostPath(requireText(name, args, 'filePath'));
      try {
        fs.statSync(p);
        return true;
      } catch {
        return false;
      }
    },
    // The host names the copy by the engine's rule (tests/host/sync/names_test.cpp).
    keep_copy_beside(name, args) {
      const p = hostPath(requireText(name, args, 'filePath'));
      const content = requireText(name, args, 'content');
      const folder = p.slice(0, p.lastIndexOf('/') + 1);
      let stem = p.slice(folder.length);
      while (stem.endsWith('.txt')) stem = stem.slice(0, -4);
      const now = new Date();
      const stamp = now.toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
      try {
        fs.mkdirSync(folder || '.', { recursive: true });
      } catch (e) {
        throw osErrorText(e);
      }
      for (let i = 0; i < 100; i++) {
        const copy = `${folder}${stem}.conflict-${stamp}${i === 0 ? '' : '.' + i}.txt`;
        try {
          fs.writeFileSync(copy, content, { flag: 'wx' });
          return copy;
        } catch (e) {
          if ((e as NodeJS.ErrnoException).code !== 'EEXIST') throw osErrorText(e);
        }
      }
      throw osErrorText(Object.assign(new Error(), { errno: -17 }));
    },
    // The engine's rule of web/store/test/server-name-cases.json: escapes
    // become bytes, read as UTF-8 with U+FFFD for invalid sequences, then
    // control characters and " * / : < > ? \ | become "_".
    sync_local_name(name, args) {
      const remote = requireText(name, args, 'remoteName');
      const bytes: number[] = [];
      for (let i = 0; i < remote.length; i++) {
        const hex = remote[i] === '%' ? remote.slice(i + 1, i + 3) : '';
        if (/^[0-9a-fA-F]{2}$/.test(hex)) {
          bytes.push(parseInt(hex, 16));
          i += 2;
        } else {
          const c = remote.codePointAt(i)!;
          if (c > 0xffff) i++;
          bytes.push(...Buffer.from(String.fromCodePoint(c), 'utf8'));
        }
      }
      return lossy.decode(new Uint8Array(bytes)).replace(/[\u0000-\u001f"*/:<>?\\|]/g, '_');
    },
    delete_file(name, args) {
      const p = hostPath(requireText(name, args, 'filePath'));
      try {
        fs.unlinkSync(p);
        return null;
      } catch (e) {
        throw osErrorText(e);
      }
    },
  };
}

export class HostDouble implements OrvHost {
  readonly root: string;
  appDataPath: string;
  tempPath: string;
  readonly calls: CallRecord[] = [];
  /** Answers of the shell's dialogs, taken in order per command. */
  readonly dialogAnswers: Record<string, unknown[]> = {};
  private holds: Hold[] = [];
  private handlers: Record<string, Handler> = {};
  private listeners = new Map<string, Set<(e: HostEvent) => void>>();
  /** Paths whose writes fail as on a full disk. */
  readonly failWrites = new Set<string>();
  private commands = fileCommands(this.failWrites);
  /** The credential store: user name to password. */
  readonly passwords = new Map<string, string>();
  /** Folder that the WebDAV commands serve, the URL's own folder. */
  readonly serverRoot: string;

  constructor(options: HostDoubleOptions = {}) {
    this.root = options.root ?? fs.mkdtempSync(path.join(os.tmpdir(), 'orv-store-'));
    this.appDataPath = options.appDataPath ?? path.join(this.root, 'appdata', 'com.quillbramble.orv');
    this.tempPath = options.tempPath ?? path.join(this.root, 'tmp') + '/';
    this.serverRoot = path.join(this.root, 'server');
  }

  /** The mirror folder of the default application-data folder. */
  get mirrorDir(): string {
    return this.appDataPath + '/notes-sync';
  }

  // The server's file for a remote path below the URL (its own path taken off).
  private serverFile(args: Args): string {
    let p = String(args.remotePath);
    if (/^https?:\/\//.test(p)) p = new URL(p).pathname;
    const base = new URL(String(args.url)).pathname.replace(/\/+$/, '');
    if (base && p.startsWith(base + '/')) p = p.slice(base.length);
    let decoded = p;
    try {
      decoded = decodeURIComponent(p);
    } catch {
      // Kept as sent, as a server does with a malformed escape.
    }
    return path.join(this.serverRoot, decoded);
  }

  // The WebDAV and password commands, on a folder and a map, with the real
  // host's texts for what tests meet.
  private webdavAnswer(name: string, args: Args): unknown {
    switch (name) {
      case 'webdav_read':
        try {
          return fs.readFileSync(this.serverFile(args), 'utf8');
        } catch {
          throw 'HTTP 404: Not Found';
        }
      case 'webdav_write':
        fs.mkdirSync(path.dirname(this.serverFile(args)), { recursive: true });
        fs.writeFileSync(this.serverFile(args), String(args.content));
        return true;
      case 'webdav_delete':
        try {
          fs.unlinkSync(this.serverFile(args));
          return true;
        } catch {
          throw 'HTTP 404: Not Found';
        }
      case 'webdav_list': {
        const dir = this.serverFile(args);
        let names: string[];
        try {
          names = fs.readdirSync(dir);
        } catch {
          throw 'HTTP 404: Not Found';
        }
        const rel = path.relative(this.serverRoot, dir);
        return names.map((n) => {
          const st = fs.statSync(path.join(dir, n));
          const href = '/' + [...(rel ? rel.split('/') : []), n].map(encodeURIComponent).join('/') + (st.isDirectory() ? '/' : '');
          return { name: n, is_dir: st.isDirectory(), path: href, size: st.isDirectory() ? 0 : st.size, etag: null, mtime: null, mtime_ms: null };
        });
      }
      case 'webdav_password_save':
        this.passwords.set(String(args.username), String(args.password));
        return null;
      case 'webdav_password_load': {
        const p = this.passwords.get(String(args.username));
        if (p === undefined) throw NO_ENTRY;
        return p;
      }
      case 'webdav_password_delete':
        if (!this.passwords.delete(String(args.username))) throw NO_ENTRY;
        return null;
    }
    return undefined;
  }

  /** A path inside the double's folder. */
  path(rel: string): string {
    return path.join(this.root, rel);
  }

  writeFile(rel: string, content: string | Buffer): string {
    const p = this.path(rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
    return p;
  }

  readFile(rel: string): string {
    return fs.readFileSync(this.path(rel), 'utf8');
  }

  exists(rel: string): boolean {
    return fs.existsSync(this.path(rel));
  }

  /** Removes the double's folder. */
  dispose(): void {
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  /** Answers another command (the WebDAV or window commands) from a test. */
  handle(name: string, handler: Handler): void {
    this.handlers[name] = handler;
  }

  /** Queues answers for a dialog command (`dialog_ask`, `dialog_open`...). */
  answerDialog(name: string, ...answers: unknown[]): void {
    (this.dialogAnswers[name] ??= []).push(...answers);
  }

  /** Holds the next call of `name` whose arguments match, until released. */
  hold(name: string, match: (args: Args) => boolean = () => true): HeldCall {
    let open!: () => void;
    let signal!: () => void;
    const gate = new Promise<void>((r) => (open = r));
    const reached = new Promise<void>((r) => (signal = r));
    const h: Hold = { name, match, gate, open, reached, signal, used: false };
    this.holds.push(h);
    return { reached, release: open };
  }

  callsOf(name: string): CallRecord[] {
    return this.calls.filter((c) => c.name === name);
  }

  async invoke(name: string, args: Args = {}): Promise<unknown> {
    // Arguments travel as JSON text, as through the real channel.
    const copy = JSON.parse(JSON.stringify(args ?? {})) as Args;
    this.calls.push({ name, args: copy });
    await Promise.resolve();
    const hold = this.holds.find((h) => !h.used && h.name === name && h.match(copy));
    if (hold) {
      hold.used = true;
      hold.signal();
      await hold.gate;
      this.holds = this.holds.filter((h) => h !== hold);
    }
    const answer = this.answer(name, copy);
    await Promise.resolve();
    return JSON.parse(JSON.stringify(answer ?? null));
  }

  private answer(name: string, args: Args): unknown {
    const file = this.commands[name];
    if (file) return file(name, args);
    if (name === 'get_app_data_path') return this.appDataPath;
    if (name === 'get_temp_path') return this.tempPath;
    const handler = this.handlers[name];
    if (handler) return handler(args);
    if (name.startsWith('webdav_')) return this.webdavAnswer(name, args);
    if (name.startsWith('dialog_')) {
      const queue = this.dialogAnswers[name];
      if (queue && queue.length) return queue.shift();
      return name === 'dialog_ask' ? false : null;
    }
    throw `unknown command ${name}`;
  }

  async listen(event: string, handler: (e: HostEvent) => void): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }

  /** Delivers a host event to the page's listeners. */
  emit(event: string, payload: unknown): void {
    for (const h of this.listeners.get(event) ?? []) h({ payload: JSON.parse(JSON.stringify(payload)) });
  }
}
