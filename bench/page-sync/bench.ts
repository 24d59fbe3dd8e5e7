/// <reference types="node" />
// Sync mode and the workspace restore on 10 task files of 10,000 tasks each,
// on real files through the host double. Each figure is set beside the sum
// of its necessary parts, measured in the same run:
// - syncFiles in sync mode with nothing changed anywhere, against local-mode
//   syncFiles on the same files plus one sync_all with nothing to do;
// - restoreSession, against loadSession plus reading and parsing the files.

import * as fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { parseTodoFile } from '../../web/model';
import { createFullStore } from '../../web/store/app';
import { readFileSafe } from '../../web/store/files';
import { setHost } from '../../web/store/host';
import { createSessionManager } from '../../web/store/session';
import { storeCore } from '../../web/store/store';
import { HostDouble } from '../../web/store/test/hostDouble';
import { FILES, TASKS, fileText, median } from '../store/workload';

const RUNS = 9;

const settle = async () => {
  for (let i = 0; i < 50; i++) await new Promise<void>((r) => setImmediate(r));
};

/** Runs the measured steps by turns, so a busy machine weighs on each alike. */
async function byTurns(...steps: (() => Promise<unknown>)[]): Promise<number[][]> {
  const out = steps.map(() => [] as number[]);
  for (let i = 0; i < RUNS; i++) {
    for (let k = 0; k < steps.length; k++) {
      await settle();
      const t0 = performance.now();
      await steps[k]();
      out[k].push(performance.now() - t0);
    }
  }
  return out;
}


const fmt = (ms: number) => ms.toFixed(1).padStart(8) + ' ms';
const line = (name: string, value: number, floor: number, target: number) =>
  console.log(
    `${name.padEnd(58)}${fmt(value)}   parts ${fmt(floor)}   ratio ${(value / floor).toFixed(2)}   target <= ${target.toFixed(2)} ` +
      (value / floor <= target ? 'met' : 'NOT MET'),
  );

async function main() {
  const host = new HostDouble();
  setHost(host);
  const URL_ = 'http://127.0.0.1:9/';
  // The engine with nothing to do answers five empty lists.
  host.handle('sync_all', () => ({ pushed: [], pulled: [], conflicts: [], deleted: [], errors: [] }));
  try {
    fs.mkdirSync(host.mirrorDir, { recursive: true });
    const store = createFullStore(createSessionManager());
    const core = storeCore(store);
    core.markSessionRestored();
    const paths: string[] = [];
    for (let f = 0; f < FILES; f++) {
      const p = `${host.mirrorDir}/list${f}.txt`;
      fs.writeFileSync(p, fileText(f));
      paths.push(p);
      await store.addLeftTab(p);
    }

    // The mode is switched without the workspace write a settings change makes.
    const mode = (webdavUrl: string) =>
      core.quietly(() => core.set({ ...store.getState(), settings: { ...store.getState().settings, webdavUrl, webdavUser: 'u' } }));
    const inMode = (url: string) => async () => {
      mode(url);
      await store.syncFiles();
    };
    // The first runs bring files and lists to one form in both modes.
    for (const url of [URL_, URL_, '', URL_, '']) await inMode(url)();
    const [syncMode, localMode, engine] = await byTurns(inMode(URL_), inMode(''), () =>
      host.invoke('sync_all', { url: URL_ }),
    );

    // The workspace file of this state, then restores of it into fresh stores.
    mode('');
    await store.saveSessionNow();
    const manager = createSessionManager();
    const [parts, restore] = await byTurns(
      async () => {
        await manager.loadSession();
        for (const p of paths) {
          const res = await readFileSafe(p);
          parseTodoFile(res.ok ? res.value : '', p);
        }
      },
      async () => {
        const fresh = createFullStore(createSessionManager());
        await fresh.restoreSession();
      },
    );
    const bytes = fs.statSync(manager.sessionPath!).size;

    // Two tabs: the restore of a workspace file with the bases of its files,
    // and of the same file without them (every file read and parsed).
    for (const p of paths.slice(2)) await store.closeLeftTab(store.getState().leftTabs.find((t) => t.path === p)!.id);
    await settle();
    await store.saveSessionNow();
    const withText = fs.readFileSync(manager.sessionPath!, 'utf8');
    const snap = JSON.parse(withText);
    delete snap.fileBases;
    const withoutText = JSON.stringify(snap, null, 2);
    const restoreOf = (text: string) => async () => {
      fs.writeFileSync(manager.sessionPath!, text);
      const fresh = createFullStore(createSessionManager());
      await fresh.restoreSession();
    };
    const [twoWith, twoWithout] = await byTurns(restoreOf(withText), restoreOf(withoutText));

    console.log(`page sync: ${FILES} task files x ${TASKS} tasks (workspace file ${(bytes / 1e6).toFixed(1)} MB), medians of ${RUNS}`);
    line('syncFiles, sync mode, nothing changed', median(syncMode), median(localMode) + median(engine), 1.2);
    console.log(`  local-mode syncFiles ${fmt(median(localMode))}, sync_all with nothing to do ${fmt(median(engine))} (answered by the double)`);
    line('restoreSession', median(restore), median(parts), 1.5);
    console.log(`  loadSession + read and parse of the ${FILES} files ${fmt(median(parts))}`);
    console.log(
      `restoreSession, 2 tabs x ${TASKS} tasks: with bases ${fmt(median(twoWith))}, without ${fmt(median(twoWithout))}` +
        `   ratio ${(median(twoWith) / median(twoWithout)).toFixed(2)}   target <= 1.20 ` +
        (median(twoWith) / median(twoWithout) <= 1.2 ? 'met' : 'NOT MET'),
    );
  } finally {
    setHost(null);
    host.dispose();
  }
  process.exit(0);
}

void main();
