/// <reference types="node" />
// Store figures on a workspace of 10 task files of 10,000 tasks each, on real
// files through a small file host.

import { performance } from 'node:perf_hooks';
import { setHost } from '../../web/store/host';
import { createSessionManager, createSessionParts, sessionParts } from '../../web/store/session';
import { createAppStore, storeCore } from '../../web/store/store';
import { buildSnapshot } from '../../web/store/workspaceWrites';
import { BenchHost } from './fileHost';
import { FILES, TASKS, fileText, median } from './workload';



async function time(runs: number, fn: () => unknown | Promise<unknown>): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await fn();
    out.push(performance.now() - t0);
  }
  return out;
}


function bodies(parts: Uint8Array[]): number {
  const size = 1 << 20;
  // One buffer for every body, as the bridge does.
  const body = new Uint8Array(size);
  let at = 0;
  let made = 0;
  for (const part of parts) {
    for (let from = 0; from < part.length; ) {
      const n = Math.min(part.length - from, size - at);
      body.set(part.subarray(from, from + n), at);
      at += n;
      from += n;
      if (at === size) {
        at = 0;
        made++;
      }
    }
  }
  return made;
}

async function main() {
  const host = new BenchHost();
  setHost(host);
  try {
    const store = createAppStore({ sessionManager: createSessionManager() });
    for (let f = 0; f < FILES; f++) await store.addLeftTab(host.writeFile(`list${f}.txt`, fileText(f)));
    const keys = store.getState().leftTabs.map((t) => t.path!);

    let n = 0;
    const update = await time(301, () => store.updateTask(keys[3], `3-${(n++ * 37) % TASKS}`, { description: `edited ${n}` }));

    // Each round follows one edit, as every workspace write does.
    let m = 0;
    const snapshot: number[] = [];
    const encode: number[] = [];
    for (let i = 0; i < 11; i++) {
      store.updateTask(keys[5], `5-${(m++ * 53) % TASKS}`, { description: `snap ${m}` });
      const t0 = performance.now();
      const parts = sessionParts(buildSnapshot(store.getState()));
      const t1 = performance.now();
      // What the command channel then does with them: copies into bodies of 1 MiB.
      bodies(parts);
      const t2 = performance.now();
      snapshot.push(t1 - t0);
      encode.push(t2 - t1);
    }
    const bytes = sessionParts(buildSnapshot(store.getState())).reduce((n, p) => n + p.length, 0);

    await store.syncFiles(); // writes the file the updates marked
    const sync = await time(7, () => store.syncFiles());

    // Two tabs: the whole workspace file made afresh (no bytes kept from an
    // earlier write), without and with the bases of the open files.
    const two = createAppStore({ sessionManager: createSessionManager() });
    for (let f = 0; f < 2; f++) await two.addLeftTab(host.writeFile(`two${f}.txt`, fileText(f)));
    const twoCore = storeCore(two);
    const plainWrite: number[] = [];
    const withBases: number[] = [];
    for (let i = 0; i < 11; i++) {
      const t0 = performance.now();
      createSessionParts()(buildSnapshot(two.getState()));
      const t1 = performance.now();
      createSessionParts()(twoCore.buildSnapshot());
      withBases.push(performance.now() - t1);
      plainWrite.push(t1 - t0);
    }

    const fmt = (ms: number) => ms.toFixed(2).padStart(8) + ' ms';
    console.log(
      `workspace file made afresh, 2 tabs x ${TASKS} tasks: without bases ${fmt(median(plainWrite))}, with bases ${fmt(median(withBases))}` +
        `   ratio ${(median(withBases) / median(plainWrite)).toFixed(2)}   target <= 1.20`,
    );
    console.log(`store workspace: ${FILES} task files x ${TASKS} tasks (snapshot ${(bytes / 1e6).toFixed(1)} MB of UTF-8)`);
    console.log(`updateTask (median of ${update.length})               ${fmt(median(update))}   target < 2 ms`);
    console.log(`workspace snapshot build + serialise (median of ${snapshot.length}) ${fmt(median(snapshot))}   target < 60 ms`);
    console.log(`  then cutting it into bodies for the page scheme (median)   ${fmt(median(encode))}   (no target)`);
    console.log(`syncFiles, local mode, nothing modified (median of ${sync.length}) ${fmt(median(sync))}   target < 300 ms`);
  } finally {
    setHost(null);
    host.dispose();
  }
  // The scheduled workspace writes of the updates are not wanted here.
  process.exit(0);
}

void main();
