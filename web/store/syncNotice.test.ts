import { reportToast, type SyncTrigger } from './syncNotice';
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeStore, useFakeClock } from './test/util';
import type { SyncReport } from './types';

let host: HostDouble;
hostPerTest((h) => {
  host = h;
  h.handle('dialog_message', () => null);
});

const report = (r: Partial<SyncReport>): SyncReport => ({ pushed: [], pulled: [], conflicts: [], errors: [], ...r });

describe('the report toast of a sync run', () => {
  test.each([
    ['nothing to report', report({}), 'Синхронизация завершена', 'success'],
    [
      'uploads and a conflict',
      report({ pushed: ['a.txt', 'b.txt'], conflicts: ['c.txt: конфликт'] }),
      'Синхронизация завершена\nЗагружено: a.txt, b.txt\nКонфликты: c.txt: конфликт',
      'info',
    ],
    [
      'every list, errors make the kind',
      report({ pushed: ['a'], pulled: ['b'], conflicts: ['c'], errors: ['e1', 'e2'] }),
      'Синхронизация завершена\nЗагружено: a\nСкачано: b\nКонфликты: c\nОшибки: e1, e2',
      'error',
    ],
    ['downloads only', report({ pulled: ['n.txt'] }), 'Синхронизация завершена\nСкачано: n.txt', 'success'],
  ])('%s', (_name, r, message, kind) => {
    expect(reportToast(r)).toEqual({ message, kind });
  });

  test('shows the toast for 5 s; a run that throws is shown as a run that reported its error', async () => {
    useFakeClock();
    const store = makeStore();
    const shown = () => store.getState().toasts.map((t) => [t.message, t.kind]);
    expect(await store.reportSync(Promise.resolve(report({ errors: ['x'] })), 'asked')).toEqual(report({ errors: ['x'] }));
    expect(await store.reportSync(Promise.reject(new Error('boom')), 'asked')).toBeNull();
    expect(shown()).toEqual([
      ['Синхронизация завершена\nОшибки: x', 'error'],
      ['Синхронизация завершена\nОшибки: boom', 'error'],
    ]);
    vi.advanceTimersByTime(4999);
    expect(shown()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual([]);
  });
});

test('an automatic run shows a failure once while it lasts, again when it changes or after a clean run', async () => {
  const store = makeStore();
  const runs = [['e1'], ['e1'], ['e2'], ['e2'], [], ['e2']];
  for (const errors of runs) await store.reportSync(Promise.resolve(report({ errors })), 'automatic');
  await store.reportSync(Promise.resolve(report({ errors: ['e2'] })), 'asked');
  expect(store.getState().toasts.map((t) => t.message.split('\n').at(-1))).toEqual([
    'Ошибки: e1',
    'Ошибки: e2',
    'Ошибки: e2',
    'Ошибки: e2',
  ]);
});

describe('what each trigger shows of a run', () => {
  const clean = report({ pushed: ['a.txt'], conflicts: ['c.txt: конфликт'] });
  const failed = report({ pushed: ['a.txt'], errors: ['e1', 'e2'] });
  const thrown = () => Promise.reject('channel closed');
  const toast = (message: string, kind: string) => ({ toasts: [[message, kind]], boxes: [] });
  const box = (title: string, message: string) => ({ toasts: [], boxes: [[title, message]] });
  const nothing = { toasts: [], boxes: [] };
  const cases: Array<[SyncTrigger, string, () => Promise<SyncReport>, object]> = [
    ['asked', 'clean', async () => clean, toast('Синхронизация завершена\nЗагружено: a.txt\nКонфликты: c.txt: конфликт', 'info')],
    ['automatic', 'clean', async () => clean, nothing],
    ['automatic', 'failed', async () => failed, toast('Синхронизация завершена\nЗагружено: a.txt\nОшибки: e1, e2', 'error')],
    ['automatic', 'thrown', thrown, toast('Синхронизация завершена\nОшибки: channel closed', 'error')],
    ['windowClose', 'clean', async () => clean, nothing],
    ['windowClose', 'thrown', thrown, toast('Синхронизация завершена\nОшибки: channel closed', 'error')],
    ['save', 'clean', async () => clean, box('Синхронизация', 'Сохранено и синхронизировано')],
    ['save', 'failed', async () => failed, box('Ошибка', 'e1\ne2')],
    ['save', 'thrown', thrown, box('Ошибка', 'channel closed')],
    ['tabClose', 'clean', async () => clean, nothing],
    ['tabClose', 'thrown', thrown, box('Ошибка', 'channel closed')],
  ];
  test.each(cases)('%s, a run %s', async (trigger, _outcome, run, expected) => {
    const store = makeStore();
    await store.reportSync(run(), trigger);
    expect({
      toasts: store.getState().toasts.map((t) => [t.message, t.kind]),
      boxes: host.callsOf('dialog_message').map((c) => [c.args.title, c.args.message]),
    }).toEqual(expected);
  });
});
