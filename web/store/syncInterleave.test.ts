/// <reference types="node" />
// Seeded interleavings of this window, another program, another device,
// server outages, restarts and syncs, on the real host's commands and a real
// WebDAV server; the oracle is in test/interleaving.ts. A fixed few seeds
// run by default (the first twelve and those that once found a fault);
// ORV_INTERLEAVE_SEEDS=N runs seeds 1 to N, ORV_INTERLEAVE_SEED=K runs seed K
// alone (the seed is printed on failure).
import { stdioHostBinary, stdioHostRequired } from './test/stdioHost';
import { runSeed, Versions } from './test/interleaving';

const STEPS = Number(process.env.ORV_INTERLEAVE_STEPS || 24);
const seeds = process.env.ORV_INTERLEAVE_SEED
  ? [Number(process.env.ORV_INTERLEAVE_SEED)]
  : process.env.ORV_INTERLEAVE_SEEDS
    ? Array.from({ length: Number(process.env.ORV_INTERLEAVE_SEEDS) }, (_, i) => i + 1)
    : [...Array.from({ length: 12 }, (_, i) => i + 1), 19, 21, 25, 28, 29, 38, 47, 52, 59];

const runnable = stdioHostBinary() !== null || stdioHostRequired();

describe.skipIf(!runnable)('sync and restarts lose no edit', () => {
  beforeEach(() => {
    // The panels and the store talk on the console; the log of the seed says what happened.
    for (const m of ['log', 'error', 'warn'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  // Odd seeds in sync mode, even ones in local mode.
  it.each(seeds)('seed %i', async (seed) => {
    const mode = seed % 2 === 1 ? 'sync' : 'local';
    const { problems, log } = await runSeed(seed, mode, STEPS);
    if (problems.length) {
      throw new Error(`seed ${seed} (${mode} mode; ORV_INTERLEAVE_SEED=${seed} runs it again):\n` +
        problems.join('\n') + '\n--- steps\n' + log.join('\n'));
    }
  }, 240000);
});

// The oracle's account of one task that two people changed at once: which of
// the versions no one superseded a file must still hold.
describe('the versions a file must keep', () => {
  type Change = ['edit' | 'complete', string];
  it.each<{ name: string; changes: Change[]; file: string[]; lost: string[] }>([
    {
      name: 'completed here, edited and completed there: one completed line of the new text',
      changes: [['edit', 't0v0'], ['complete', 't0v0'], ['complete', 't0v1']],
      file: ['t0v1+x'],
      lost: [],
    },
    {
      name: 'completed here, edited there, the completion left out',
      changes: [['edit', 't0v0'], ['complete', 't0v0']],
      file: ['t0v1'],
      lost: ['t0v0+x'],
    },
    {
      name: 'edited here, completed there: the edit is in no completed line',
      changes: [['edit', 't0v0'], ['complete', 't0v0']],
      file: ['t0v0+x'],
      lost: ['t0v1'],
    },
    {
      name: 'completed here, edited and completed there, only the old text completed',
      changes: [['edit', 't0v0'], ['complete', 't0v0'], ['complete', 't0v1']],
      file: ['t0v0+x'],
      lost: ['t0v1+x'],
    },
  ])('$name', ({ changes, file, lost }) => {
    const v = new Versions();
    v.add('t', 'todo.txt');
    for (const [op, from] of changes) v[op](from);
    expect(v.heads('t0').filter((h) => !v.kept(h, file))).toEqual(lost);
  });
});
