import { mergeTaskLists } from './merge';
import type { Task } from './types';
import { task } from './test/util';

// A task with the given id, stamp, tombstone flag and file order.
function t(id: string, mod: string | null, opts: { del?: boolean; order?: number; text?: string } = {}): Task {
  const line = `${opts.text ?? id} id:${id}` + (mod ? ` mod:${mod}` : '') + (opts.del ? ' del:1' : '');
  const base = task(line, id);
  return opts.order === undefined ? base : { ...base, fileOrder: opts.order };
}

const show = (list: Task[]) => list.map((x) => `${x.description}${x.del ? '†' : ''}@${x.fileOrder ?? -1}`);

describe('merging one task list with its file', () => {
  const OLD = '2024-05-01-10:00:00';
  const NEW = '2024-05-02-10:00:00';
  it.each([
    // name, held, file, list to write, list to hold
    ['a file task without a held twin', [], [t('a', OLD, { order: 0 })], ['a@0'], ['a@0']],
    ['a file tombstone without a held twin', [], [t('a', OLD, { del: true, order: 0 })], ['a†@0'], []],
    ['the held twin newer', [t('a', NEW, { text: 'held', order: 3 })], [t('a', OLD, { text: 'file', order: 0 })], ['held@3'], ['held@3']],
    ['the file task newer, in the held place', [t('a', OLD, { text: 'held', order: 3 })], [t('a', NEW, { text: 'file', order: 0 })], ['file@3'], ['file@3']],
    ['the file tombstone newer', [t('a', OLD, { order: 0 })], [t('a', NEW, { del: true, order: 0 })], ['a†@0'], []],
    ['equal stamps, held tombstone, file live', [t('a', OLD, { del: true, text: 'held', order: 0 })], [t('a', OLD, { text: 'file', order: 0 })], ['file@0'], ['file@0']],
    ['equal stamps otherwise', [t('a', OLD, { text: 'held', order: 0 })], [t('a', OLD, { text: 'file', order: 0 })], ['held@0'], ['held@0']],
    ['no stamps on either side', [t('a', null, { text: 'held', order: 0 })], [t('a', null, { text: 'file', order: 0 })], ['held@0'], ['held@0']],
    ['a held tombstone newer than the live line', [t('a', NEW, { del: true, order: 0 })], [t('a', OLD, { order: 0 })], ['a†@0'], ['a†@0']],
    [
      'a task added in the interface goes first; held-only tasks keep held order',
      [t('n', NEW), t('b', OLD, { order: 1 }), t('m', NEW)],
      [t('a', OLD, { order: 0 }), t('b', OLD, { order: 1 })],
      ['n@-1', 'm@-1', 'a@0', 'b@1'],
      ['n@-1', 'm@-1', 'a@0', 'b@1'],
    ],
  ])('%s', (_name, held, file, write, hold) => {
    const merged = mergeTaskLists(held, file);
    expect(show(merged.write)).toEqual(write);
    expect(show(merged.hold)).toEqual(hold);
  });

  // A move away and back before a run leaves a tombstone and a live copy of
  // one id in the held list: the live task must not vanish.
  it.each([
    ['the live copy newer, tombstone later', [t('a', NEW, { text: 'live', order: 0 }), t('a', OLD, { del: true, order: 0 })]],
    ['equal stamps, tombstone later', [t('a', OLD, { text: 'live', order: 0 }), t('a', OLD, { del: true, order: 0 })]],
    ['equal stamps, tombstone first', [t('a', OLD, { del: true, order: 0 }), t('a', OLD, { text: 'live', order: 0 })]],
  ])('of two held copies of one id keeps the live one: %s', (_name, held) => {
    for (const file of [[t('a', OLD, { order: 0 })], []]) {
      const merged = mergeTaskLists(held, file);
      expect(show(merged.write)).toEqual(['live@0']);
      expect(show(merged.hold)).toEqual(['live@0']);
    }
  });

  it('indexes the later copy when stamps are equal and both are live', () => {
    const merged = mergeTaskLists([t('a', OLD, { text: 'first' }), t('a', OLD, { text: 'second' })], [t('a', OLD, { text: 'file' })]);
    expect(show(merged.write)).toEqual(['second@-1']);
  });
});
