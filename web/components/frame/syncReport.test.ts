import { reportToast, syncWithReport } from './syncReport';
import type { SyncReport } from '../../store';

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

  test('shows the toast for 5 s; a run that throws shows nothing', async () => {
    const shown: unknown[] = [];
    const showToast = (...a: unknown[]) => void shown.push(a);
    await syncWithReport({ syncFiles: async () => report({ errors: ['x'] }), showToast });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await syncWithReport({ syncFiles: () => Promise.reject(new Error('boom')), showToast });
    expect(shown).toEqual([['Синхронизация завершена\nОшибки: x', 'error', 5000]]);
    vi.restoreAllMocks();
  });
});
