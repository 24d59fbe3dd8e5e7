/// <reference types="node" />
// The real host's commands for page tests under Node: the test-only program
// orv-stdio-host (tests/host/stdio) runs the host's own dispatcher and
// command bodies, file commands, WebDAV, sync_all and the password commands,
// on one JSON line per call. One StdioHost is one run of the program: its
// application-data folder is XDG_DATA_HOME/com.quillbramble.orv below the
// machine folder it is given, so a later run on the same folder sees what an
// earlier one left. After `force_close` the program has ended for the page:
// no call answers any more, as when the window is gone.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { HostEvent, OrvHost, Unlisten } from '../host';

type Args = Record<string, unknown>;

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../..');

export const STDIO_HOST_NAME = 'orv-stdio-host';

/**
 * The program's path: ORV_STDIO_HOST, else in ORV_BUILD_DIR, else in the
 * repository's build/ or build-asan/; null when none is built.
 */
export function stdioHostBinary(): string | null {
  const candidates = [
    process.env.ORV_STDIO_HOST,
    process.env.ORV_BUILD_DIR && path.join(process.env.ORV_BUILD_DIR, STDIO_HOST_NAME),
    path.join(repo, 'build', STDIO_HOST_NAME),
    path.join(repo, 'build-asan', STDIO_HOST_NAME),
  ];
  for (const c of candidates) {
    if (c && fs.existsSync(c)) return c;
  }
  return null;
}

/**
 * Whether tests that need the program must fail when it is missing: under
 * ./tools/test (which sets ORV_BUILD_DIR) they must; a bare `vitest run`
 * before any build skips them.
 */
export const stdioHostRequired = () => Boolean(process.env.ORV_BUILD_DIR || process.env.ORV_STDIO_HOST);

export interface CallRecord {
  name: string;
  args: Args;
}

export interface StdioHostOptions {
  /** The machine's folder: XDG_DATA_HOME and the temporary folder lie below it. */
  machine: string;
  /**
   * The credential store's entries (user name to password). The program
   * keeps them in memory; they are given to each new run, and the run's
   * saves and deletions are kept here for the next.
   */
  keyring?: Map<string, string>;
  /** How long a call may take before it rejects (a stuck program fails the test, not the run). */
  callLimitMs?: number;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  timer: ReturnType<typeof setTimeout>;
  name: string;
}

export class StdioHost implements OrvHost {
  readonly machine: string;
  readonly dataHome: string;
  readonly tmpDir: string;
  /** The application-data folder this run's get_app_data_path names. */
  readonly appData: string;
  readonly calls: CallRecord[] = [];
  readonly keyring: Map<string, string>;
  private readonly seeded: Promise<void>;
  /** Standard error of the program ("[sync] " lines and the like). */
  readonly stderr: string[] = [];
  private child: ChildProcessWithoutNullStreams;
  private pending = new Map<number, Pending>();
  private nextId = 1;
  private buffer = '';
  private listeners = new Map<string, Set<(e: HostEvent) => void>>();
  private gone = false;
  private inFlight = new Map<string, number>();
  private gates = new Map<string, Promise<void>>();
  private exited: Promise<void>;
  private readonly callLimitMs: number;
  /** Settles when the page asked the host to close the window. */
  readonly closed: Promise<void>;
  private markClosed!: () => void;

  constructor(options: StdioHostOptions) {
    const binary = stdioHostBinary();
    if (!binary) throw new Error(`${STDIO_HOST_NAME} is not built (run ./tools/build, or set ORV_STDIO_HOST)`);
    this.machine = options.machine;
    this.dataHome = path.join(this.machine, 'data');
    this.tmpDir = path.join(this.machine, 'tmp');
    this.appData = path.join(this.dataHome, 'com.quillbramble.orv');
    this.keyring = options.keyring ?? new Map();
    this.callLimitMs = options.callLimitMs ?? 60000;
    fs.mkdirSync(this.dataHome, { recursive: true });
    fs.mkdirSync(this.tmpDir, { recursive: true });
    this.closed = new Promise((r) => (this.markClosed = r));
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      XDG_DATA_HOME: this.dataHome,
      TMPDIR: this.tmpDir,
      NO_PROXY: '127.0.0.1,localhost,::1',
      no_proxy: '127.0.0.1,localhost,::1',
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
    };
    for (const k of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY']) delete env[k];
    this.child = spawn(binary, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk: string) => this.read(chunk));
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk: string) => this.stderr.push(chunk));
    this.exited = new Promise((resolve) => {
      this.child.on('exit', () => {
        for (const [, p] of this.pending) {
          clearTimeout(p.timer);
          if (!this.gone) p.reject(`${STDIO_HOST_NAME} ended before answering ${p.name}`);
        }
        this.pending.clear();
        resolve();
      });
    });
    this.child.stdin.on('error', () => {});
    // The credential store of this run starts with the machine's entries,
    // stored before any call of the page: the host answers password
    // commands on workers, in no fixed order.
    this.seeded = Promise.all(
      [...this.keyring].map(([username, password]) => this.send('webdav_password_save', { username, password })),
    ).then(
      () => undefined,
      () => undefined,
    );
  }

  /** The application-data path of a file below it. */
  dataPath(rel: string): string {
    return path.join(this.appData, rel);
  }

  private read(chunk: string): void {
    this.buffer += chunk;
    let nl: number;
    while ((nl = this.buffer.indexOf('\n')) >= 0) {
      const line = this.buffer.slice(0, nl);
      this.buffer = this.buffer.slice(nl + 1);
      if (line === '') continue;
      const msg = JSON.parse(line) as { id?: number; ok?: boolean; value?: unknown; error?: string; event?: string; payload?: unknown };
      if (msg.event !== undefined) {
        for (const h of this.listeners.get(msg.event) ?? []) h({ payload: msg.payload });
        continue;
      }
      const p = this.pending.get(msg.id as number);
      if (!p) continue;
      this.pending.delete(msg.id as number);
      clearTimeout(p.timer);
      if (this.gone) continue;
      if (msg.ok) p.resolve(msg.value ?? null);
      else p.reject(msg.error);
    }
  }

  private send(name: string, args: Args): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(`${name} took longer than ${this.callLimitMs} ms`);
      }, this.callLimitMs);
      this.pending.set(id, { resolve, reject, timer, name });
      this.child.stdin.write(JSON.stringify({ id, name, args }) + '\n');
    });
  }

  async invoke(name: string, args: Args = {}): Promise<unknown> {
    // A page whose window has closed gets no answers any more.
    if (this.gone) return new Promise(() => {});
    const copy = JSON.parse(JSON.stringify(args ?? {})) as Args;
    this.calls.push({ name, args: copy });
    await this.seeded;
    for (let gate = this.gates.get(name); gate; gate = this.gates.get(name)) await gate;
    this.inFlight.set(name, (this.inFlight.get(name) ?? 0) + 1);
    let answer: unknown;
    try {
      answer = await this.send(name, copy);
    } finally {
      this.inFlight.set(name, this.inFlight.get(name)! - 1);
    }
    if (name === 'webdav_password_save') this.keyring.set(String(copy.username), String(copy.password));
    if (name === 'webdav_password_delete') this.keyring.delete(String(copy.username));
    if (name === 'force_close') {
      this.gone = true;
      this.markClosed();
      void this.stop();
      return new Promise(() => {});
    }
    return answer;
  }

  /**
   * Runs `fn` while no call of the named commands is under way: calls made
   * meanwhile wait until it is done. Another program's read-modify-write of
   * a file (or another device's GET and PUT) then never straddles one of
   * this host's writes, as a program that checks before it writes would see
   * to; the program's own behaviour is unchanged.
   */
  async quiet<T>(names: string[], fn: () => T | Promise<T>, limitMs = 60000): Promise<T> {
    let open!: () => void;
    const gate = new Promise<void>((r) => (open = r));
    const held = names.filter((n) => !this.gates.has(n));
    for (const n of held) this.gates.set(n, gate);
    try {
      const end = Date.now() + limitMs;
      while (names.some((n) => (this.inFlight.get(n) ?? 0) > 0)) {
        if (Date.now() > end) throw new Error(`${names.join(', ')} still under way after ${limitMs} ms`);
        await new Promise((r) => setTimeout(r, 5));
      }
      return await fn();
    } finally {
      for (const n of held) this.gates.delete(n);
      open();
    }
  }

  async listen(event: string, handler: (e: HostEvent) => void): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => void set!.delete(handler);
  }

  /**
   * A close request of the window, answered as the host's close guard does
   * until force_close: refused, and told to the page.
   */
  requestClose(): void {
    if (this.gone) return;
    for (const h of this.listeners.get('close-requested-check') ?? []) h({ payload: null });
  }

  callsOf(name: string): CallRecord[] {
    return this.calls.filter((c) => c.name === name);
  }

  /** Whether the page has closed the window (force_close) or the run was ended. */
  get ended(): boolean {
    return this.gone;
  }

  /**
   * Ends the run: no further answers reach the page; the program finishes
   * the calls it has (a sync under way completes, as the real host's worker
   * would), then exits. Bounded: killed after `limitMs`.
   */
  async stop(limitMs = 30000): Promise<void> {
    this.gone = true;
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), limitMs);
    try {
      await this.exited;
    } finally {
      clearTimeout(timer);
    }
  }

  /** Ends the run at once, as a crash or a power cut: calls under way are cut off. */
  async kill(): Promise<void> {
    this.gone = true;
    this.child.kill('SIGKILL');
    await this.exited;
  }
}
