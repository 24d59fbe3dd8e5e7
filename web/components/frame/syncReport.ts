// The toast that reports one file synchronisation, shared by the side bar
// and the mobile bar.
import type { SyncReport, ToastKind } from '../../store';

export const REPORT_TOAST_MS = 5000;

export function reportToast(report: SyncReport): { message: string; kind: ToastKind } {
  let message = 'Синхронизация завершена';
  const lines: Array<[string[], string]> = [
    [report.pushed, 'Загружено: '],
    [report.pulled, 'Скачано: '],
    [report.conflicts, 'Конфликты: '],
    [report.errors, 'Ошибки: '],
  ];
  for (const [list, label] of lines) {
    if (list.length > 0) message += '\n' + label + list.join(', ');
  }
  const kind: ToastKind = report.errors.length > 0 ? 'error' : report.conflicts.length > 0 ? 'info' : 'success';
  return { message, kind };
}

interface ReportingStore {
  syncFiles(): Promise<SyncReport>;
  showToast(message: string, kind?: ToastKind, timeMs?: number): void;
}

/** Runs file syncing and shows its report; a run that throws shows nothing. */
export async function syncWithReport(store: ReportingStore): Promise<void> {
  let report: SyncReport;
  try {
    report = await store.syncFiles();
  } catch (err) {
    console.error('syncFiles error:', err);
    return;
  }
  const { message, kind } = reportToast(report);
  store.showToast(message, kind, REPORT_TOAST_MS);
}
