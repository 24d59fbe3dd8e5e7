// The channel's messages: a call as JSON text, an answer back to a value.

import { LONG_TEXT } from './protocol';

/** JSON text of {name, args}, or [head, text, ...] with long texts beside the head. */
export type Message = string | string[];

/**
 * JSON text of {name, args}; a long text argument (a whole file) goes beside
 * that head instead of inside it: [head, text, ...] with the keys listed in
 * the head's "beside", so it is neither escaped nor parsed. Throws what
 * JSON.stringify throws.
 */
export function encode(name: string, args: unknown): Message {
  let beside: string[] | null = null;
  if (args !== null && typeof args === 'object' && !Array.isArray(args)) {
    const record = args as Record<string, unknown>;
    for (const key of Object.keys(record)) {
      const value = record[key];
      if (typeof value === 'string' && value.length >= LONG_TEXT) (beside || (beside = [])).push(key);
    }
  }
  if (!beside) return JSON.stringify({ name, args });
  const record = args as Record<string, unknown>;
  const rest: Record<string, unknown> = {};
  for (const key of Object.keys(record)) if (!beside.includes(key)) rest[key] = record[key];
  return [JSON.stringify({ name, args: rest, beside }), ...beside.map((key) => record[key] as string)];
}

/** The bare message of a failure: WebKit and fetch fail with Error objects. */
export function bareMessage(error: unknown): string {
  return error && typeof (error as { message?: unknown }).message === 'string'
    ? (error as { message: string }).message
    : String(error);
}

/**
 * An answer is the value's JSON text, or [JSON, key, text, ...] when long
 * texts of it (a whole file) travel beside it, unescaped.
 */
export function answerOf(answer: unknown): unknown {
  if (!Array.isArray(answer)) return JSON.parse(answer as string);
  const value = JSON.parse(answer[0]);
  for (let i = 1; i + 1 < answer.length; i += 2) value[answer[i]] = answer[i + 1];
  return value;
}
