/// <reference types="node" />
// Loads the shared table of file-command cases and prepares or checks its
// folder, so the same cases can run against the host double and the real host.

import * as fs from 'node:fs';
import * as path from 'node:path';
import table from './file-command-cases.json';

export interface SetupEntry {
  file?: string;
  dir?: string;
  text?: string;
  base64?: string;
  mtimeMs?: number;
  mode?: string;
}

export interface AfterEntry {
  file?: string;
  text?: string;
  dir?: string;
  absent?: string;
}

export interface FileCommandCase {
  name: string;
  setup?: SetupEntry[];
  command: string;
  args: Record<string, string>;
  answer?: unknown;
  reject?: string;
  after?: AfterEntry[];
}

export const fileCommandCases = table.cases as unknown as FileCommandCase[];

/** Builds the case's files under root and returns its arguments with $ROOT filled in. */
export function prepareCase(root: string, c: FileCommandCase): Record<string, string> {
  for (const s of c.setup ?? []) {
    if (s.dir) fs.mkdirSync(path.join(root, s.dir), { recursive: true });
    if (s.file) {
      const p = path.join(root, s.file);
      fs.mkdirSync(path.dirname(p), { recursive: true });
      fs.writeFileSync(p, s.base64 !== undefined ? Buffer.from(s.base64, 'base64') : s.text ?? '');
      if (s.mtimeMs !== undefined) fs.utimesSync(p, new Date(s.mtimeMs), new Date(s.mtimeMs));
      if (s.mode) fs.chmodSync(p, parseInt(s.mode, 8));
    }
  }
  const args: Record<string, string> = {};
  for (const [k, v] of Object.entries(c.args)) args[k] = v.split('$ROOT').join(root);
  return args;
}

/** Lists how the folder differs from the case's expectations after the command. */
export function checkAfter(root: string, c: FileCommandCase): string[] {
  const problems: string[] = [];
  for (const a of c.after ?? []) {
    if (a.file !== undefined) {
      const p = path.join(root, a.file);
      const got = fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : null;
      if (got !== a.text) problems.push(`${a.file}: ${JSON.stringify(got)} instead of ${JSON.stringify(a.text)}`);
    }
    if (a.dir !== undefined && !fs.statSync(path.join(root, a.dir), { throwIfNoEntry: false })?.isDirectory()) {
      problems.push(`${a.dir}: no folder`);
    }
    if (a.absent !== undefined && fs.existsSync(path.join(root, a.absent))) problems.push(`${a.absent}: still there`);
  }
  return problems;
}
