// What the bridge gives the page as `window.orvHost`.

export interface HostEvent<T = unknown> {
  payload: T;
}

export type Unlisten = () => void;

export interface OrvHost {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten>;
  /**
   * Calls a command whose argument `key` is a text given as UTF-8 parts,
   * sent as they are without being joined into one text first.
   */
  invokeParts?(name: string, args: Record<string, unknown>, key: string, parts: Uint8Array[]): Promise<unknown>;
}

/** WebKit's script message handler with reply, as the bridge uses it. */
export interface Channel {
  postMessage(message: string | string[]): Promise<unknown>;
}

declare global {
  interface Window {
    orvHost?: OrvHost;
    webkit?: { messageHandlers: Record<string, Channel> };
  }
}
