/// <reference types="node" />
// A seeded model of everyone who changes a user's lists: this window (the
// panels' actions on the store), another program writing the local file,
// another device writing the server's file, server outages, restarts
// (closing the window with or without "Да") and syncs, all against the real
// host's commands and a real WebDAV server, with an oracle of what must
// survive. Every record carries a version token in its text ("t3v2": task 3,
// version 2; "n1v0": note 1), so any copy of a list tells which versions it
// holds; a change made by someone who had seen a version supersedes it.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { createNoteFromText, makeModTimestamp, parseNotesFile, parseTaskLine, utcToday } from '../../model';
import { editInputsOf, editPatch, emptyAddInputs, taskFromAddForm } from '../../components/tasks/forms';
import { startDav, type DavServer } from './davServer.mjs';
import { closeProgram, dropProgram, startProgram, waitFor, type Program } from './program';
import { listOf } from '../lists';
import type { Note, TabType, Task } from '../types';

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** mulberry32: a small seeded generator, the same steps for the same seed. */
function generator(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    pick<T>(items: readonly T[]): T | undefined {
      return items.length ? items[Math.floor(next() * items.length)] : undefined;
    },
    /** One of the weighted choices. */
    choose<T extends string>(weights: Partial<Record<T, number>>): T {
      const entries = Object.entries(weights) as [T, number][];
      let r = next() * entries.reduce((s, [, w]) => s + w, 0);
      for (const [k, w] of entries) {
        if ((r -= w) < 0) return k;
      }
      return entries[entries.length - 1][0];
    },
  };
}

type Rng = ReturnType<typeof generator>;

const TOKEN = /\b([tn]\d+)v(\d+)\b/;

/**
 * The versions of every record: which one each change was made from, and
 * which are deletions. A version is its token, with "+x" once completed.
 */
export class Versions {
  private parents = new Map<string, Set<string>>();
  private made = new Map<string, number>();
  private ofRecord = new Map<string, Set<string>>();
  private counters = new Map<string, number>();
  readonly fileOf = new Map<string, string>();
  private records = { t: 0, n: 0 };

  private register(key: string, record: string, from: string[]): void {
    const set = this.parents.get(key) ?? new Set<string>();
    for (const f of from) {
      set.add(f);
      for (const a of this.parents.get(f) ?? []) set.add(a);
    }
    this.parents.set(key, set);
    this.made.set(key, (this.made.get(key) ?? 0) + 1);
    if (!this.ofRecord.has(record)) this.ofRecord.set(record, new Set());
    this.ofRecord.get(record)!.add(key);
  }

  private nextToken(record: string): string {
    const v = (this.counters.get(record) ?? 0) + 1;
    this.counters.set(record, v);
    return `${record}v${v}`;
  }

  /** A new record in a file: its first version's token. */
  add(kind: 't' | 'n', file: string): string {
    const record = `${kind}${this.records[kind]++}`;
    this.counters.set(record, 0);
    this.fileOf.set(record, file);
    this.register(`${record}v0`, record, []);
    return `${record}v0`;
  }

  /** A new text of a version; the new token (a completed task stays completed). */
  edit(from: string): string {
    const record = recordOf(from);
    const token = this.nextToken(record);
    this.register(token + (from.endsWith('+x') ? '+x' : ''), record, [from]);
    return token;
  }

  complete(from: string): void {
    this.register(from + '+x', recordOf(from), [from]);
  }

  remove(from: string): void {
    const record = recordOf(from);
    this.register(`${record}:deleted${this.nextToken(record)}`, record, [from]);
  }

  /** Versions of a record that no later change superseded. */
  heads(record: string): string[] {
    const keys = [...(this.ofRecord.get(record) ?? [])];
    const superseded = new Set<string>();
    for (const k of keys) for (const p of this.parents.get(k) ?? []) superseded.add(p);
    return keys.filter((k) => !superseded.has(k));
  }

  /**
   * Whether a file holding the versions `present` keeps `head`. A completion
   * is kept also by a completed version made from the one it completed: the
   * completion is in it. Two people completing one task, one of whom also
   * edited its text, made the same change twice; the one line with the edit
   * and the completion is the sound result, and a second line holding the
   * completed old text would double the task.
   */
  kept(head: string, present: Iterable<string>): boolean {
    const all = [...present];
    if (all.includes(head)) return true;
    if (!head.endsWith('+x')) return false;
    const from = tokenOf(head);
    return all.some((k) => k.endsWith('+x') && recordOf(k) === recordOf(head) && (this.parents.get(k)?.has(from) ?? false));
  }

  knows(key: string): boolean {
    return this.parents.has(key);
  }

  timesMade(key: string): number {
    return this.made.get(key) ?? 0;
  }

  recordsOf(file: string): string[] {
    return [...this.fileOf].filter(([, f]) => f === file).map(([r]) => r);
  }
}

const recordOf = (key: string) => key.replace(/[v:].*$/, '');
const isDeletion = (key: string) => key.includes(':deleted');

export function taskVersion(t: Pick<Task, 'description' | 'completed'>): string | null {
  const m = TOKEN.exec(t.description);
  return m ? `${m[1]}v${m[2]}${t.completed ? '+x' : ''}` : null;
}

export function noteVersion(n: Pick<Note, 'content'>): string | null {
  const m = TOKEN.exec(n.content);
  return m ? `${m[1]}v${m[2]}` : null;
}

const tokenOf = (key: string) => key.replace(/\+x$/, '');

// ---- another program and another device: text edits of a file ----

type TextOp = 'add' | 'edit' | 'complete' | 'delete';

/** The live lines of a task file, with their versions. */
function taskLines(text: string): { index: number; version: string }[] {
  const out: { index: number; version: string }[] = [];
  text.split('\n').forEach((line, index) => {
    if (line.trim() === '') return;
    const t = parseTaskLine(line);
    const version = taskVersion(t);
    if (!t.del && version) out.push({ index, version });
  });
  return out;
}

/**
 * One change of a task file's text by someone else. `device`: a program
 * that keeps the "id:" and "mod:" words and stamps what it changes (another
 * copy of this program, say); otherwise a plain editor that changes only
 * the words it means to. Returns the new text and a line for the log, or
 * null when there was nothing to do.
 */
export function changeTaskText(text: string, file: string, op: TextOp, rng: Rng, v: Versions, device: boolean): { text: string; what: string } | null {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  const stamp = makeModTimestamp();
  const restamp = (line: string) => (!device ? line : /\bmod:\S+/.test(line) ? line.replace(/\bmod:\S+/, `mod:${stamp}`) : `${line} mod:${stamp}`);
  if (op === 'add') {
    const token = v.add('t', file);
    const line = device ? `${token} phone id:p${token}x${rng.int(1e6)} mod:${stamp}` : `${token} editor`;
    // Added at the end or at the front, as different programs do.
    if (rng.next() < 0.5) lines.push(line);
    else lines.unshift(line);
    return { text: lines.join('\n') + '\n', what: `adds ${token}` };
  }
  const target = rng.pick(taskLines(text));
  if (!target) return null;
  const line = lines[target.index];
  const token = tokenOf(target.version);
  if (op === 'edit') {
    const next = v.edit(target.version);
    lines[target.index] = restamp(line.replace(new RegExp(`\\b${token}\\b`), next));
    return { text: lines.join('\n') + '\n', what: `edits ${target.version} to ${next}` };
  }
  if (op === 'complete') {
    if (target.version.endsWith('+x')) return null;
    v.complete(target.version);
    lines[target.index] = restamp(`x ${utcToday()} ${line}`);
    return { text: lines.join('\n') + '\n', what: `completes ${target.version}` };
  }
  v.remove(target.version);
  if (device && rng.next() < 0.5) {
    // Another copy of this program leaves a tombstone in a synchronised file.
    lines[target.index] = restamp(`${line} del:1`);
    return { text: lines.join('\n') + '\n', what: `deletes ${target.version} (a tombstone)` };
  }
  lines.splice(target.index, 1);
  return { text: lines.length ? lines.join('\n') + '\n' : '', what: `deletes ${target.version}` };
}

const HEADER_LINE = /^\[\d{4}-\d{2}-\d{2}(?:\s+\d{2}:\d{2})?\]/;

function noteHeader(): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, '0');
  return `[${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}]`;
}

/** One change of a notes file's text by someone else: a note added or edited. */
export function changeNotesText(text: string, file: string, op: 'add' | 'edit', rng: Rng, v: Versions, device: boolean): { text: string; what: string } | null {
  const blocks: string[][] = [];
  for (const line of text.replace(/\n+$/, '').split('\n')) {
    if (HEADER_LINE.test(line) || blocks.length === 0) blocks.push([]);
    blocks[blocks.length - 1].push(line);
  }
  const trimmed = blocks.map((b) => b.join('\n').trim()).filter((b) => b !== '');
  const stamp = makeModTimestamp();
  if (op === 'add') {
    const token = v.add('n', file);
    const meta = device ? `\n[# id=${crypto.randomUUID()} mod=${stamp} #]` : '';
    trimmed.push(`${noteHeader()}${meta}\n${token} ${device ? 'phone' : 'editor'}`);
    return { text: trimmed.join('\n\n') + '\n', what: `adds ${token}` };
  }
  const live = trimmed
    .map((b, i) => ({ i, b, m: TOKEN.exec(b.split('\n').filter((l) => !HEADER_LINE.test(l) && !l.startsWith('[#')).join('\n')) }))
    .filter((x) => x.m && !/\bdel=1\b/.test(x.b));
  const target = rng.pick(live);
  if (!target) return null;
  const from = `${target.m![1]}v${target.m![2]}`;
  const next = v.edit(from);
  let block = target.b.replace(new RegExp(`\\b${from}\\b`), next);
  if (device) block = block.replace(/\bmod=\S+/, `mod=${stamp}`);
  trimmed[target.i] = block;
  return { text: trimmed.join('\n\n') + '\n', what: `edits ${from} to ${next}` };
}

// ---- the run of one seed ----

export interface FileSpec {
  name: string;
  kind: TabType;
}

export const FILES: FileSpec[] = [
  { name: 'todo.txt', kind: 'todo' },
  { name: 'work.txt', kind: 'todo' },
  { name: 'notes.txt', kind: 'notes' },
];

export interface SeedOutcome {
  problems: string[];
  log: string[];
}

type Step = 'window' | 'editor' | 'device' | 'outage' | 'restart' | 'sync' | 'wait';

/** Runs one seed; its problems (empty when everything the oracle asks held) and its log. */
export async function runSeed(seed: number, mode: 'local' | 'sync', steps: number): Promise<SeedOutcome> {
  const rng = generator(seed);
  const v = new Versions();
  const log: string[] = [];
  const note = (line: string) => log.push(line);
  const machine = fs.mkdtempSync(path.join(os.tmpdir(), `orv-interleave-${seed}-`));
  const keyring = new Map<string, string>();
  const appData = path.join(machine, 'data', 'com.quillbramble.orv');
  const mirror = path.join(appData, 'notes-sync');
  const docs = path.join(machine, 'docs');
  const serverDir = path.join(machine, 'server');
  fs.mkdirSync(docs, { recursive: true });
  fs.mkdirSync(serverDir, { recursive: true });
  const localPath = (f: FileSpec) => (mode === 'sync' ? path.join(mirror, f.name) : path.join(docs, f.name));
  let dav: DavServer | null = null;
  let serverUp = true;
  let program: Program | null = null;
  const problems: string[] = [];

  // The first lists: task files with and without "id:" and "mod:" words.
  const initial = (f: FileSpec, i: number): string => {
    if (f.kind === 'notes') {
      return [0, 1].map((k) => `[2024-05-01 10:0${k}]\n[# id=seed-note-${k} mod=2024-05-01-10:0${k}:00 #]\n${v.add('n', f.name)} first`).join('\n\n') + '\n';
    }
    return [0, 1, 2]
      .map((k) => (i === 0 ? `${v.add('t', f.name)} first id:${f.name[0]}${k} mod:2024-05-01-10:00:0${k}` : `${v.add('t', f.name)} first`))
      .join('\n') + '\n';
  };

  const key = (f: FileSpec) => localPath(f);
  const heldList = (f: FileSpec): (Task | Note)[] => {
    const s = program!.store.getState();
    return ((listOf(s, f.kind, key(f)) ?? []) as (Task | Note)[]).filter((r) => !r.del);
  };

  const start = async () => {
    program = await startProgram(machine, keyring);
    note(`start (${program.store.getState().leftTabs.length + program.store.getState().rightTabs.length} tabs)`);
  };

  async function windowAction(): Promise<void> {
    const store = program!.store;
    const f = rng.pick(FILES)!;
    const k = key(f);
    if (f.kind === 'notes') {
      const op = rng.choose({ add: 1, edit: 2 });
      const notes = heldList(f) as Note[];
      if (op === 'add' || notes.length === 0) {
        const token = v.add('n', f.name);
        store.addNote(k, createNoteFromText(`${token} window`));
        note(`window: ${f.name} adds ${token}`);
        return;
      }
      const n = rng.pick(notes.filter((x) => noteVersion(x)))!;
      if (!n) return;
      const from = noteVersion(n)!;
      const next = v.edit(from);
      store.updateNote(k, n.id, { content: `${next} window`, projects: [], contexts: [] });
      note(`window: ${f.name} edits ${from} to ${next}`);
      return;
    }
    const op = rng.choose<TextOp>({ add: 2, edit: 3, complete: 2, delete: 2 });
    const tasks = (heldList(f) as Task[]).filter((t) => taskVersion(t));
    if (op === 'add' || tasks.length === 0) {
      const token = v.add('t', f.name);
      // Identifiers are made from the time to the millisecond.
      await sleep(3);
      const t = taskFromAddForm({ ...emptyAddInputs(), text: `${token} window` })!;
      store.addTask(k, t);
      note(`window: ${f.name} adds ${token}`);
      return;
    }
    const t = rng.pick(tasks)!;
    const from = taskVersion(t)!;
    if (op === 'edit') {
      const next = v.edit(from);
      store.updateTask(k, t.id, editPatch(t, { ...editInputsOf(t), text: `${next} window` }, makeModTimestamp()));
      note(`window: ${f.name} edits ${from} to ${next}`);
    } else if (op === 'complete') {
      if (t.completed) return;
      v.complete(from);
      store.toggleTaskComplete(k, t);
      note(`window: ${f.name} completes ${from}`);
    } else {
      v.remove(from);
      store.deleteTask(k, t.id);
      note(`window: ${f.name} deletes ${from}`);
    }
  }

  function otherChange(text: string, f: FileSpec, device: boolean) {
    return f.kind === 'notes'
      ? changeNotesText(text, f.name, rng.choose({ add: 1, edit: 2 }), rng, v, device)
      : changeTaskText(text, f.name, rng.choose<TextOp>({ add: 2, edit: 3, complete: 2, delete: 2 }), rng, v, device);
  }

  async function editorAction(): Promise<void> {
    const f = rng.pick(FILES)!;
    const p = localPath(f);
    await program!.host.quiet(['write_file', 'sync_all'], () => {
      if (!fs.existsSync(p)) return;
      const changed = otherChange(fs.readFileSync(p, 'utf8'), f, false);
      if (!changed) return;
      fs.writeFileSync(p, changed.text);
      note(`editor: ${f.name} ${changed.what}`);
    });
  }

  async function deviceAction(): Promise<void> {
    if (!serverUp) return;
    const f = rng.pick(FILES)!;
    await program!.host.quiet(['sync_all'], async () => {
      const text = await dav!.get(f.name);
      if (text === null) return;
      const changed = otherChange(text, f, true);
      if (!changed) return;
      try {
        await dav!.put(f.name, changed.text);
        note(`device: ${f.name} ${changed.what}`);
      } catch (err) {
        problems.push(`the device's PUT failed: ${String(err)}`);
      }
    });
  }

  async function sync(): Promise<void> {
    const report = await program!.store.syncFiles();
    note(`sync: ${JSON.stringify(report)}`);
  }

  async function restart(): Promise<void> {
    const answer = rng.next() < 0.5;
    note(`close${mode === 'sync' ? (answer ? ' ("Да")' : ' ("Нет")') : ''}`);
    await closeProgram(program!, answer);
    program = null;
    await start();
  }

  try {
    if (mode === 'sync') {
      dav = await startDav(serverDir);
      for (const [i, f] of FILES.entries()) await dav.put(f.name, initial(f, i));
    } else {
      for (const [i, f] of FILES.entries()) fs.writeFileSync(localPath(f), initial(f, i));
    }
    await start();
    const store = program!.store;
    store.updateSettings({ autoRefreshEnabled: true, autoRefreshDelay: 2, confirmDelete: false });
    if (mode === 'sync') {
      store.updateSettings({ webdavUrl: dav!.url, webdavUser: dav!.user, webdavPass: dav!.pass });
      await store.webdavPasswordSave(dav!.user, dav!.pass);
      for (const f of FILES) await store.webdavOpenTab(f.kind, '/' + f.name);
    } else {
      for (const f of FILES) await (f.kind === 'todo' ? store.addLeftTab(localPath(f)) : store.addRightTab(localPath(f)));
    }
    note(`${mode} mode, files open`);

    const weights: Partial<Record<Step, number>> =
      mode === 'sync'
        ? { window: 9, editor: 2, device: 6, outage: 1.5, restart: 2, sync: 3, wait: 2 }
        : { window: 10, editor: 6, restart: 3, sync: 3, wait: 2 };
    for (let i = 0; i < steps; i++) {
      const step = rng.choose(weights);
      if (step === 'window') await windowAction();
      else if (step === 'editor') await editorAction();
      else if (step === 'device') await deviceAction();
      else if (step === 'outage') {
        if (serverUp) await dav!.stop();
        else await dav!.restart();
        serverUp = !serverUp;
        note(serverUp ? 'server back' : 'server down');
      } else if (step === 'restart') await restart();
      else if (step === 'sync') await sync();
      else {
        const ms = 200 + rng.int(2000);
        await sleep(ms);
        note(`wait ${ms} ms`);
      }
    }

    // Settle: the server up, no one else writing, a few syncs; then the same
    // after one more start.
    if (!serverUp) {
      await dav!.restart();
      serverUp = true;
      note('server back');
    }
    for (let round = 0; round < 2; round++) {
      program!.store.updateSettings({ autoRefreshEnabled: false });
      for (let i = 0; i < 3; i++) await sync();
      problems.push(...(await check(round === 0 ? 'after the settle' : 'after the settle and one more start')));
      if (round === 0) {
        note('close ("Да")');
        await closeProgram(program!, true);
        program = null;
        await start();
      }
    }
  } catch (err) {
    problems.push(`the run stopped: ${err instanceof Error ? err.stack ?? err.message : String(err)}`);
  } finally {
    await dropProgram(program);
    await dav?.stop();
    if (problems.length === 0) fs.rmSync(machine, { recursive: true, force: true });
    else note(`files kept in ${machine}`);
  }
  return { problems, log };

  async function check(when: string): Promise<string[]> {
    const out: string[] = [];
    const say = (text: string) => out.push(`${when}: ${text}`);
    for (const f of FILES) {
      const p = localPath(f);
      const text = fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : null;
      if (text === null) {
        say(`${f.name}: the local file is gone`);
        continue;
      }
      if (mode === 'sync') {
        const server = await dav!.get(f.name);
        if (server !== text) say(`${f.name}: the mirror file and the server's differ\n--- mirror\n${text}--- server\n${server}`);
      }
      for (const m of text.matchAll(/\bid[:=](\S+)/g)) {
        if (m[1].includes('/')) say(`${f.name}: an identifier holds a local path: ${m[1]}`);
      }
      // The versions the file holds, and the panel's.
      const fileRecords: (Task | Note)[] =
        f.kind === 'todo'
          ? text.split('\n').filter((l) => l.trim() !== '').map((l) => parseTaskLine(l))
          : parseNotesFile(text);
      const versionOf = (r: Task | Note) => (f.kind === 'todo' ? taskVersion(r as Task) : noteVersion(r as Note));
      const inFile = fileRecords.filter((r) => !r.del).map(versionOf);
      const inPanel = heldList(f).map(versionOf);
      for (const r of fileRecords.filter((x) => !x.del && !versionOf(x))) say(`${f.name}: a record no one wrote: ${JSON.stringify(r.raw)}`);
      const sorted = (xs: (string | null)[]) => xs.map(String).sort().join(' ');
      if (sorted(inFile) !== sorted(inPanel)) say(`${f.name}: the panel shows [${sorted(inPanel)}], the file holds [${sorted(inFile)}]`);
      const counts = new Map<string, number>();
      for (const x of inFile) if (x) counts.set(x, (counts.get(x) ?? 0) + 1);
      for (const [x, n] of counts) {
        if (!v.knows(x)) say(`${f.name}: ${x} is no version anyone made`);
        else if (n > v.timesMade(x)) say(`${f.name}: ${x} is there ${n} times`);
      }
      for (const record of v.recordsOf(f.name)) {
        const heads = v.heads(record);
        const deleted = heads.some(isDeletion);
        for (const x of counts.keys()) {
          if (recordOf(x) === record && !heads.includes(x)) {
            say(`${f.name}: ${x} is there though it was ${deleted && heads.length === 1 ? 'deleted' : 'changed'} since (now ${heads.join(', ')})`);
          }
        }
        if (!deleted) {
          for (const h of heads) if (!v.kept(h, counts.keys())) say(`${f.name}: ${h} is lost`);
        }
      }
    }
    // In sync mode every file here can be merged by record: a conflict copy
    // of one would hold an edit no view shows.
    if (mode === 'local') return out;
    const copies: string[] = [];
    const walk = (dir: string) => {
      for (const e of fs.existsSync(dir) ? fs.readdirSync(dir, { withFileTypes: true }) : []) {
        if (e.isDirectory()) walk(path.join(dir, e.name));
        else if (e.name.includes('.conflict-')) copies.push(path.join(dir, e.name));
      }
    };
    walk(appData);
    if (mode === 'sync') for (const n of await dav!.names()) if (n.includes('.conflict-')) copies.push('server: ' + n);
    if (copies.length) say(`conflict copies of files the page can merge: ${copies.join(', ')}`);
    return out;
  }
}
