// The script the host injects at document start, before any page script:
// it defines window.orvHost once. Built on its own (vite.bridge.config.ts),
// it shares nothing with the page's bundle.

import { createHost } from './host';
import { CHANNEL_NAME } from './protocol';

if (!window.orvHost) {
  const host = createHost(window.webkit!.messageHandlers[CHANNEL_NAME]);
  Object.defineProperty(window, 'orvHost', { value: host, enumerable: false });
}
