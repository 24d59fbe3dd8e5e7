/// <reference types="node" />
// One run of the whole program for tests under Node: the page (its root,
// with the restore at start, the auto-refresh timer and the close guard) on
// fresh module instances, against one run of the real host's commands
// (StdioHost). Closing goes through the page's close guard as a close of
// the window does; afterwards that page's timers reach a host that no longer
// answers, and a new run on the same machine folder is the next start.

import { h, render } from 'preact';
import { StdioHost } from './stdioHost';

type Page = typeof import('../index');

export interface Program {
  host: StdioHost;
  store: Page['appStore'];
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Polls `probe` until it answers truthy, for at most `ms`. */
export async function waitFor<T>(what: string, probe: () => T | Promise<T>, ms = 20000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(25);
  }
}

const mounted = new Map<StdioHost, HTMLElement>();

/** Starts the program on the machine folder and waits (bounded) for its restore to end. */
export async function startProgram(machine: string, keyring: Map<string, string>): Promise<Program> {
  vi.resetModules();
  const { setHost } = await import('../host');
  const host = new StdioHost({ machine, keyring });
  setHost(host);
  const page: Page = await import('../index');
  const { AppRoot } = await import('../../components/root/AppRoot');
  const container = document.createElement('div');
  document.body.appendChild(container);
  render(h(AppRoot, {}), container);
  mounted.set(host, container);
  await waitFor('the restore at start', () => page.appStore.isSessionRestored(), 30000);
  return { host, store: page.appStore };
}

function click(selector: string): boolean {
  const el = document.querySelector<HTMLButtonElement>(selector);
  if (!el) return false;
  el.click();
  return true;
}

/**
 * Closes the window as the user does: a close request, and when the page
 * asks "Синхронизировать файлы?", the answer "Да" (`sync`) or "Нет". A "Да"
 * whose run failed keeps the window open; the next request is answered
 * "Нет". Then the page is gone and the host's run ends.
 */
export async function closeProgram(p: Program, sync: boolean): Promise<void> {
  const container = mounted.get(p.host);
  try {
    for (let attempt = 0; attempt < 3 && !p.host.ended; attempt++) {
      p.host.requestClose();
      // Without a question the page writes what it must and closes by itself.
      await waitFor('the window closing or asking', () => p.host.ended || document.querySelector('.close-dialog') !== null, 30000);
      if (p.host.ended) break;
      click(sync && attempt === 0 ? '.close-btn-yes' : '.close-btn-no');
      await waitFor('the close question answered', () => p.host.ended || document.querySelector('.close-dialog') === null, 60000);
      // The page writes before the window goes, within its own bound; a "Да"
      // whose run failed leaves it open.
      const end = Date.now() + 8000;
      while (!p.host.ended && Date.now() < end) await sleep(25);
    }
    await waitFor('the window closed', () => p.host.ended, 30000);
  } finally {
    if (container) {
      render(null, container);
      container.remove();
      mounted.delete(p.host);
    }
    await p.host.stop();
  }
}

/** Ends a run without asking the page (a test that failed mid-way). */
export async function dropProgram(p: Program | null | undefined): Promise<void> {
  if (!p) return;
  const container = mounted.get(p.host);
  if (container) {
    render(null, container);
    container.remove();
    mounted.delete(p.host);
  }
  await p.host.stop(5000);
}
