// Giving the page its turn between the slices of a long piece of work.

/** How long one slice of a long piece of work may hold the page. */
export const SLICE_MS = 10;

/**
 * Resolves after the page has had its turn: input, timers and host answers
 * waiting meanwhile run first. A message task rather than a timer: nested
 * timers are held back to 4 ms.
 */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
