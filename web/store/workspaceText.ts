// The workspace file's text: the snapshot as UTF-8 parts, made again only
// where a list changed since the last write.

import { SLICE_MS, yieldToPage } from './pageTurn';
import type { SessionSnapshot } from './session';

// The workspace file is made as a list of UTF-8 parts, never as one text:
// a big workspace would otherwise be held several times over (the text, its
// flat copy, the copies sent). Each task or note list is cut into runs of
// records whose bytes are kept from one write to the next; the store never
// changes a record or list in place (it replaces them), so after one edit
// only the run that holds the changed record is made again. A run ends after
// a record marked as a run's end, so the runs after an insert or a delete
// still begin where they did; a run that grows past the limit is cut in two.

const RECORD_INDENT = '      ';
const encoder = new TextEncoder();

function jsonAt(value: unknown, indent: string): string | undefined {
  const text = JSON.stringify(value, null, 2);
  return text === undefined ? undefined : text.replace(/\n/g, '\n' + indent);
}

function isObject(value: unknown): value is object {
  return typeof value === 'object' && value !== null;
}

/** A run of a list's records and the bytes of their text (joined by ",\n"). */
interface Run {
  records: unknown[];
  bytes: Uint8Array;
}

/** The runs written last for one list, with the list they were made from. */
interface KeptList {
  list: unknown[];
  runs: Run[];
}

/** Makes the workspace file's parts; keeps the runs of the lists it wrote. */
export interface SessionParts {
  (snapshot: SessionSnapshot): Uint8Array[];
  /**
   * The same parts made in slices of a few milliseconds, the page answering
   * between them (the records of a big list just read are all new). The
   * snapshot must not change meanwhile (the store only replaces its lists).
   */
  sliced(snapshot: SessionSnapshot): Promise<Uint8Array[]>;
}

/**
 * A maker of the workspace file's parts: their bytes joined are exactly
 * `JSON.stringify(snapshot, null, 2)` in UTF-8 (two-space indent, keys in
 * order, no line end after the last brace). `runChars` is about twice the
 * characters of one run.
 */
export function createSessionParts(runChars = 1 << 19): SessionParts {
  // Records after which a run ends: marked when a run is cut, so the same
  // records end runs in the next write too.
  const ends = new WeakSet<object>();
  let kept = new Map<string, KeptList>();
  const baseBytes = new WeakMap<object, Uint8Array>();

  // Made in steps: the maker pauses (yields) every so many records it writes.
  function* runsOf(key: string, list: unknown[], next: Map<string, KeptList>): Generator<void, Run[]> {
    const last = kept.get(key);
    if (last && last.list === list) {
      next.set(key, last);
      return last.runs;
    }
    const starts = new Map<unknown, Run>();
    if (last) for (const run of last.runs) starts.set(run.records[0], run);
    const runs: Run[] = [];
    let texts: string[] = [];
    let from = 0;
    let chars = 0;
    const flush = (count: number) => {
      runs.push({ records: list.slice(from, from + count), bytes: encoder.encode(texts.slice(0, count).join(',\n')) });
      texts = texts.slice(count);
      from += count;
    };
    for (let at = 0; at < list.length; ) {
      if (texts.length === 0) {
        // A kept run is taken whole when the same records follow here and it
        // ends where a run ends (a marked record or the list's end).
        const run = starts.get(list[at]);
        if (run && sameRecords(list, at, run.records)) {
          const lastRecord = run.records[run.records.length - 1];
          if ((isObject(lastRecord) && ends.has(lastRecord)) || at + run.records.length === list.length) {
            runs.push(run);
            at += run.records.length;
            from = at;
            continue;
          }
        }
        from = at;
      }
      if ((at & 255) === 255) yield;
      const record = list[at++];
      const text = RECORD_INDENT + (isObject(record) ? jsonAt(record, RECORD_INDENT) ?? 'null' : JSON.stringify(record, null, 2) ?? 'null');
      texts.push(text);
      chars += text.length;
      if (isObject(record) && ends.has(record)) {
        flush(texts.length);
        chars = 0;
      } else if (chars >= runChars) {
        // Too long: cut about half way, marking the record there as an end.
        let half = 0;
        let count = 0;
        do half += texts[count++].length;
        while (count < texts.length && half < chars / 2);
        const end = list[from + count - 1];
        if (isObject(end)) ends.add(end);
        flush(count);
        chars -= half;
      }
    }
    if (texts.length) flush(texts.length);
    const made = { list, runs };
    next.set(key, made);
    return runs;
  }

  function sameRecords(list: unknown[], at: number, records: unknown[]): boolean {
    if (at + records.length > list.length) return false;
    for (let i = 0; i < records.length; i++) if (list[at + i] !== records[i]) return false;
    return true;
  }

  function* partsOf(snapshot: SessionSnapshot): Generator<void, Uint8Array[]> {
    const parts: Uint8Array[] = [];
    const next = new Map<string, KeptList>();
    // Short texts are gathered and encoded together, before each run.
    let text = '';
    const put = (piece: string) => {
      text += piece;
    };
    const putRun = (bytes: Uint8Array) => {
      if (text) parts.push(encoder.encode(text));
      text = '';
      parts.push(bytes);
    };
    function* putList(name: string, key: string, list: unknown): Generator<void, void> {
      if (!Array.isArray(list)) {
        put(jsonAt(list, '    ') ?? 'null');
        return;
      }
      if (list.length === 0) {
        put('[]');
        return;
      }
      put('[\n');
      const runs = yield* runsOf(name + '\0' + key, list, next);
      runs.forEach((run, i) => {
        if (i > 0) put(',\n');
        putRun(run.bytes);
      });
      put('\n    ]');
    }
    function* putMap(name: string, map: object): Generator<void, void> {
      let any = false;
      for (const [key, list] of Object.entries(map)) {
        if (!Array.isArray(list) && jsonAt(list, '') === undefined) continue;
        put((any ? ',\n    ' : '{\n    ') + JSON.stringify(key) + ': ');
        yield* putList(name, key, list);
        any = true;
      }
      put(any ? '\n  }' : '{}');
    }
    // Each file's base as its own part, made once per base: the base of an
    // unchanged file costs a write nothing but its bytes.
    function putBases(bases: Record<string, unknown>): void {
      let anyKind = false;
      for (const [kind, byPath] of Object.entries(bases)) {
        put((anyKind ? ',\n    ' : '{\n    ') + JSON.stringify(kind) + ': ');
        anyKind = true;
        if (!isObject(byPath) || Array.isArray(byPath)) {
          put(jsonAt(byPath, '    ') ?? 'null');
          continue;
        }
        let anyPath = false;
        for (const [path, base] of Object.entries(byPath)) {
          if (!isObject(base)) continue;
          put((anyPath ? ',\n      ' : '{\n      ') + JSON.stringify(path) + ': ');
          anyPath = true;
          let bytes = baseBytes.get(base);
          if (!bytes) {
            bytes = encoder.encode(jsonAt(base, '      ') ?? 'null');
            baseBytes.set(base, bytes);
          }
          putRun(bytes);
        }
        put(anyPath ? '\n    }' : '{}');
      }
      put(anyKind ? '\n  }' : '{}');
    }
    let any = false;
    for (const [key, value] of Object.entries(snapshot)) {
      const head = (any ? ',\n  ' : '{\n  ') + JSON.stringify(key) + ': ';
      if (key === 'tasks' || key === 'notes') {
        if (!isObject(value) || Array.isArray(value) || 'toJSON' in value) {
          const part = jsonAt(value, '  ');
          if (part === undefined) continue;
          put(head + part);
        } else {
          put(head);
          yield* putMap(key, value);
        }
      } else if (key === 'fileBases' && isObject(value) && !Array.isArray(value) && !('toJSON' in value)) {
        put(head);
        putBases(value as Record<string, unknown>);
      } else {
        const part = jsonAt(value, '  ');
        if (part === undefined) continue;
        put(head + part);
      }
      any = true;
    }
    put(any ? '\n}' : '{}');
    if (text) parts.push(encoder.encode(text));
    kept = next;
    return parts;
  }

  const make = ((snapshot: SessionSnapshot) => {
    const steps = partsOf(snapshot);
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  }) as SessionParts;
  make.sliced = async (snapshot) => {
    const steps = partsOf(snapshot);
    for (let t0 = performance.now(); ; ) {
      const step = steps.next();
      if (step.done) return step.value;
      if (performance.now() - t0 >= SLICE_MS) {
        await yieldToPage();
        t0 = performance.now();
      }
    }
  };
  return make;
}

/** The parts of the workspace file as this page writes them. */
export const sessionParts = createSessionParts();

/** The workspace file's text: the parts decoded and joined. */
export function sessionText(snapshot: SessionSnapshot): string {
  const decoder = new TextDecoder();
  let text = '';
  for (const part of sessionParts(snapshot)) text += decoder.decode(part, { stream: true });
  return text + decoder.decode();
}
