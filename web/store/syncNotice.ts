// What the user is shown of a file synchronisation: one path for every
// control that starts one (the side bar, the mobile bar, the tab menu, a file
// tab's save, the close of a tab or of the window, the automatic runs).

import { errorText } from './host';
import { errorBox, infoBox } from './messageBoxes';
import { emptyReport } from './sync';
import type { SyncReport, ToastKind } from './types';
import { messages } from './messages';

export const REPORT_TOAST_MS = 5000;

/** The report toast: what was sent, brought down, in conflict and failed. */
export function reportToast(report: SyncReport): { message: string; kind: ToastKind } {
  let message = messages.sync.done;
  const lines: Array<[string[], string]> = [
    [report.pushed, messages.sync.pushed],
    [report.pulled, messages.sync.pulled],
    [report.conflicts, messages.sync.conflicts],
    [report.errors, messages.sync.errors],
  ];
  for (const [list, label] of lines) {
    if (list.length > 0) message += '\n' + label + list.join(', ');
  }
  const kind: ToastKind = report.errors.length > 0 ? 'error' : report.conflicts.length > 0 ? 'info' : 'success';
  return { message, kind };
}

interface Shown {
  /** The report toast, or the errors in the "Ошибка" box (a clean run as saved). */
  as: 'toast' | 'dialog';
  /** A run without errors shows nothing. */
  quiet: boolean;
}

/** How each kind of run is shown. */
const SHOWN = {
  /** Asked for by the user (side bar, mobile bar, tab menu). */
  asked: { as: 'toast', quiet: false },
  /**
   * The automatic run of the auto-refresh: a failure is shown once, not at
   * every interval while it lasts, and again when it changes.
   */
  automatic: { as: 'toast', quiet: true },
  /** The run the window's close dialog asks for; errors keep the window open. */
  windowClose: { as: 'toast', quiet: true },
  /** A file tab's save. */
  save: { as: 'dialog', quiet: false },
  /** The run before a modified tab closes; errors keep the tab. */
  tabClose: { as: 'dialog', quiet: true },
} as const satisfies Record<string, Shown>;

export type SyncTrigger = keyof typeof SHOWN;

export function createSyncNotice(toasts: { showToast(message: string, kind?: ToastKind, timeMs?: number): void }) {
  /** The errors the last automatic run showed, until a run has none. */
  let automaticShown = '';
  /**
   * Waits for a run and shows its outcome as its trigger does; a run that
   * throws is shown as one that reported the error. The run's report, or null
   * when it threw.
   */
  async function reportSync(run: Promise<SyncReport>, trigger: SyncTrigger): Promise<SyncReport | null> {
    let report: SyncReport | null = null;
    let shown: SyncReport;
    try {
      shown = report = await run;
    } catch (err) {
      console.error('syncFiles error:', err);
      shown = { ...emptyReport(), errors: [errorText(err)] };
    }
    const how: Shown = SHOWN[trigger];
    const failed = shown.errors.length > 0;
    const errors = shown.errors.join('\n');
    if (!failed) automaticShown = '';
    if (trigger === 'automatic' && failed) {
      if (errors === automaticShown) return report;
      automaticShown = errors;
    }
    if (how.quiet && !failed) return report;
    if (how.as === 'toast') {
      const { message, kind } = reportToast(shown);
      toasts.showToast(message, kind, REPORT_TOAST_MS);
    } else if (failed) {
      await errorBox(errors);
    } else {
      await infoBox(messages.sync.boxTitle, messages.sync.savedAndSynced);
    }
    return report;
  }
  return { reportSync };
}
