/// <reference types="node" />
// Shared set-up of store tests: a host double on a fresh folder.

import { setHost } from '../host';
import { HostDouble, type HostDoubleOptions } from './hostDouble';

export function useHost(options: HostDoubleOptions = {}): HostDouble {
  const host = new HostDouble(options);
  setHost(host);
  return host;
}

export function dropHost(host: HostDouble | undefined): void {
  setHost(null);
  host?.dispose();
}

/** Lets pending promise chains (host answers, unawaited writes) run out. */
export async function settle(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((r) => setImmediate(r));
}
