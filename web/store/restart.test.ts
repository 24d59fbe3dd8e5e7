/// <reference types="node" />
// A restart with edits not yet written to their files: the next start
// reconciles the stored lists with the files against what both last agreed
// on, so nothing is undone, doubled or written with a local path. Each
// restart is a fresh page: the store's modules are loaded anew.
import * as fs from 'node:fs';
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeFullStore, settle } from './test/util';

let host: HostDouble;
hostPerTest((h) => (host = h));

type Store = ReturnType<typeof makeFullStore>;

/** Another program writes the file (its time moved on, so even a same-size write shows). */
function other(rel: string, content: string): void {
  const p = host.writeFile(rel, content);
  const later = new Date(Date.now() + 10_000);
  fs.utimesSync(p, later, later);
}

/** The file's lines without the identifiers of this program's own form. */
const lines = (rel: string) =>
  host
    .readFile(rel)
    .split('\n')
    .filter((l) => l !== '')
    .map((l) => l.replace(/ id:\d{17}(-\d+)?/, '').replace(/ mod:\S+/, ''));

/** Closes the page (its workspace written) and starts a fresh one on the same folder. */
async function restart(store: Store): Promise<Store> {
  await store.saveSessionNow();
  vi.resetModules();
  (await import('./host')).setHost(host);
  const util = await import('./test/util');
  const next = util.makeFullStore({ restored: false }) as Store;
  await next.restoreSession();
  await settle();
  return next;
}

const descriptions = (store: Store, key: string) => store.getState().tasks[key].map((t) => (t.completed ? 'x ' : '') + t.description);
const idOf = (store: Store, key: string, d: string) => store.getState().tasks[key].find((t) => t.description === d)!.id;

describe('a restart with task edits not yet written', () => {
  const cases: {
    name: string;
    act(store: Store, file: string): unknown;
    /** Written to the file before closing (the close in local mode writes first). */
    written?: boolean;
    /** Another program's text while the program was closed. */
    meanwhile?: string;
    expected: string[];
  }[] = [
    { name: 'a deletion is not undone', act: (s, f) => s.deleteTask(f, idOf(s, f, 'beta')), expected: ['alpha', 'gamma'] },
    {
      name: 'an edit is not doubled',
      act: (s, f) => s.updateTask(f, idOf(s, f, 'beta'), { description: 'beta EDITED' }),
      expected: ['alpha', 'beta EDITED', 'gamma'],
    },
    {
      name: 'an edit of a file written with identifiers is not doubled',
      async act(s, f) {
        s.updateTask(f, idOf(s, f, 'alpha'), { completed: true, completionDate: '2024-05-02' });
        await s.syncFiles();
        s.updateTask(f, idOf(s, f, 'beta'), { description: 'beta EDITED' });
      },
      expected: ['x alpha', 'beta EDITED', 'gamma'],
    },
    {
      name: 'another program’s deletion stays deleted, the edit here stays',
      act: (s, f) => s.updateTask(f, idOf(s, f, 'alpha'), { completed: true, completionDate: '2024-05-02' }),
      meanwhile: 'alpha\nbeta\n',
      expected: ['x alpha', 'beta'],
    },
    {
      name: 'another program’s deletion after the edit was written stays deleted',
      act: (s, f) => s.updateTask(f, idOf(s, f, 'alpha'), { completed: true, completionDate: '2024-05-02' }),
      written: true,
      meanwhile: 'keep',
      expected: ['x alpha', 'beta'],
    },
    {
      name: 'another program’s emptying of the file stays, the edit here stays',
      act: (s, f) => s.updateTask(f, idOf(s, f, 'alpha'), { completed: true, completionDate: '2024-05-02' }),
      meanwhile: '',
      expected: ['x alpha'],
    },
    {
      name: 'another program’s emptying of the file after the edit was written stays',
      act: (s, f) => s.updateTask(f, idOf(s, f, 'alpha'), { completed: true, completionDate: '2024-05-02' }),
      written: true,
      meanwhile: '',
      expected: [],
    },
    {
      name: 'another program’s addition joins the edit here',
      act: (s, f) => s.deleteTask(f, idOf(s, f, 'beta')),
      meanwhile: 'alpha\nbeta\ngamma\ndelta\n',
      expected: ['alpha', 'gamma', 'delta'],
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const file = host.writeFile('todo.txt', 'alpha\nbeta\ngamma\n');
      let store = makeFullStore();
      await store.addLeftTab(file);
      await c.act(store, file);
      if (c.written) {
        await store.syncFiles();
        expect(store.getState().leftTabs[0].isModified).toBe(false);
      }
      if (c.meanwhile === 'keep') {
        // The written file without its last line, as an editor leaves it.
        other('todo.txt', host.readFile('todo.txt').replace(/\n[^\n]*gamma[^\n]*\n$/, '\n'));
      } else if (c.meanwhile !== undefined) {
        other('todo.txt', c.meanwhile);
      }
      store = await restart(store);
      expect(descriptions(store, file)).toEqual(c.expected);
      // Edits the close could not write are named at the start.
      const told = store.getState().toasts.some((t) => t.message.startsWith('Изменения не были записаны в файлы при закрытии программы: todo.txt'));
      expect(told).toBe(!c.written);
      await store.syncFiles();
      expect(lines('todo.txt').map((l) => l.replace(/\d{4}-\d\d-\d\d /g, ''))).toEqual(c.expected);
      // No line carries an identifier made from the file's path.
      expect(host.readFile('todo.txt')).not.toContain('id:/');
      expect(descriptions(store, file)).toEqual(c.expected);
    });
  }

  it('a workspace file without bases is restored as before', async () => {
    const file = host.writeFile('todo.txt', 'alpha\nbeta\n');
    let store = makeFullStore();
    await store.addLeftTab(file);
    await store.saveSessionNow();
    const rel = 'appdata/com.quillbramble.orv/QuillbrambleOrv/session.json';
    const snap = JSON.parse(host.readFile(rel));
    expect(snap.fileBases.todo[file].text).toBe('alpha\nbeta\n');
    delete snap.fileBases;
    host.writeFile(rel, JSON.stringify(snap));
    other('todo.txt', 'alpha\nbeta\ngamma\n');
    store = await restart(store);
    expect(descriptions(store, file)).toEqual(['alpha', 'beta', 'gamma']);
  });
});

describe('a restart with a note edit not yet written', () => {
  it('shows the note once, with the edit', async () => {
    // Written by another program: no identifiers in the file.
    const file = host.writeFile('notes.txt', '[2024-01-01 10:00]\nfirst note\n\n[2024-01-02 10:00]\nsecond note\n');
    let store = makeFullStore();
    await store.addRightTab(file);
    const id = store.getState().notes[file].find((n) => n.content === 'second note')!.id;
    store.updateNote(file, id, { content: 'second note EDITED' });
    store = await restart(store);
    expect(store.getState().notes[file].map((n) => n.content).sort()).toEqual(['first note', 'second note EDITED']);
    await store.syncFiles();
    const text = host.readFile('notes.txt');
    expect(text).toContain('second note EDITED');
    expect(text.split('second note').length).toBe(2);
  });
});
