export interface DavServer {
  url: string;
  port: number;
  user: string;
  pass: string;
  log: string[];
  stop(): Promise<void>;
  restart(): Promise<void>;
  request(method: string, rel: string, body?: string): Promise<{ status: number; ok: boolean; text(): Promise<string> }>;
  get(rel: string): Promise<string | null>;
  put(rel: string, text: string): Promise<void>;
  names(rel?: string): Promise<string[]>;
}

export function freePort(): Promise<number>;
export function startDav(
  dir: string,
  options?: { user?: string; pass?: string; baseUrl?: string; port?: number },
): Promise<DavServer>;
