/// <reference types="node" />
// Both sides changed a file the page merges: the engine leaves the server's
// text for the page, which merges it by record into the mirror file; the
// merge reaches the server in the same run, the panel after it.
import * as fs from 'node:fs';
import * as path from 'node:path';
import { parseNotesFile } from '../model';
import { mergeTexts, MERGE_DIR } from './mirror';
import { emptyReport } from './sync';
import type { HostDouble } from './test/hostDouble';
import { hostPerTest, makeFullStore } from './test/util';

type Store = ReturnType<typeof makeFullStore>;

let host: HostDouble;
hostPerTest((h) => (host = h));

const KEY = '/data/notes-sync/todo.txt';
const plain = (text: string) =>
  text
    .replace(/\n$/, '')
    .split('\n')
    .map((l) => l.replace(/ (id|mod):\S+/g, '').replace(/\d{4}-\d\d-\d\d /g, ''));

describe('merging a server text into a task file by record', () => {
  const BASE = 'buy milk id:1 mod:A\ncall bob id:2 mod:A\npay rent id:3 mod:A\n';
  const cases: { name: string; base: string | null; local: string; server: string; expected: string[]; kept: number }[] = [
    {
      name: 'different tasks changed on each side',
      base: BASE,
      local: 'x 2024-05-02 buy milk id:1 mod:B\ncall bob id:2 mod:A\npay rent id:3 mod:A\n',
      server: 'buy milk id:1 mod:A\ncall bob at noon id:2 mod:A\npay rent id:3 mod:A\nwater plants id:4 mod:C\n',
      expected: ['x buy milk', 'call bob at noon', 'pay rent', 'water plants'],
      kept: 0,
    },
    {
      name: 'one task changed on both sides: the newer stamp wins, the other version stays',
      base: BASE,
      local: 'buy milk id:1 mod:A\ncall bob about the car id:2 mod:B\npay rent id:3 mod:A\n',
      server: 'buy milk id:1 mod:A\ncall bob about the rent id:2 mod:C\npay rent id:3 mod:A\n',
      expected: ['buy milk', 'call bob about the rent', 'call bob about the car', 'pay rent'],
      kept: 1,
    },
    {
      name: 'a task completed on both sides, then reworded and deleted here: the server\'s completion does not bring it back',
      base: BASE,
      local: 'buy milk id:1 mod:A\nx 2024-05-02 call bob at noon id:2 mod:C del:1\npay rent id:3 mod:A\n',
      server: 'buy milk id:1 mod:A\nx 2024-05-02 call bob id:2 mod:B\npay rent id:3 mod:A\n',
      expected: ['buy milk', 'x call bob at noon del:1', 'pay rent'],
      kept: 0,
    },
    {
      name: 'a task completed on both sides and reworded here: no second copy of the completion',
      base: BASE,
      local: 'buy milk id:1 mod:A\nx 2024-05-02 call bob at noon id:2 mod:C\npay rent id:3 mod:A\n',
      server: 'buy milk id:1 mod:A\nx 2024-05-02 call bob id:2 mod:B\npay rent id:3 mod:A\n',
      expected: ['buy milk', 'x call bob at noon', 'pay rent'],
      kept: 0,
    },
    {
      name: 'a task completed here and deleted, reworded on the server: the server\'s wording stays beside the deletion',
      base: BASE,
      local: 'buy milk id:1 mod:A\nx 2024-05-02 call bob id:2 mod:C del:1\npay rent id:3 mod:A\n',
      server: 'buy milk id:1 mod:A\ncall bob at noon id:2 mod:B\npay rent id:3 mod:A\n',
      expected: ['buy milk', 'x call bob del:1', 'call bob at noon', 'pay rent'],
      kept: 1,
    },
    {
      name: 'the identifiers this program added are no edit',
      base: 'alpha\nbeta\ngamma\n',
      local: 'alpha id:20240502091011001\nbeta id:20240502091011002\ngamma id:20240502091011003\n',
      server: 'alpha\nx 2024-05-02 beta\ngamma\n',
      expected: ['alpha', 'x beta', 'gamma'],
      kept: 0,
    },
    {
      name: 'lines without ids matched by text, not place, when the server removed one above',
      base: 'alpha\nbeta\ngamma\n',
      local: 'alpha id:20240502091011001\nbeta id:20240502091011002\ngamma today id:20240502091011003 mod:B\n',
      server: 'alpha\ngamma\n',
      expected: ['alpha', 'gamma today'],
      kept: 0,
    },
    {
      name: 'a line deleted here that the server moved up stays deleted',
      base: 'alpha\nbeta\ngamma\n',
      local: 'x 2024-05-02 alpha id:20240502091011001 mod:B\nbeta id:20240502091011002\ngamma mod:B del:1 id:20240502091011003\n',
      server: 'x 2024-05-02 beta mod:C\ngamma\n',
      expected: ['x alpha', 'x beta', 'gamma del:1'],
      kept: 0,
    },
    {
      name: 'a deletion on one side and an addition on the other',
      base: BASE,
      local: 'buy milk id:1 mod:A\npay rent id:3 mod:A\n',
      server: BASE + 'water plants id:4 mod:C\n',
      expected: ['buy milk', 'pay rent', 'water plants'],
      kept: 0,
    },
    {
      name: 'no base: matched by identifier, nothing lost',
      base: null,
      local: 'x 2024-05-02 buy milk id:1 mod:B\ncall bob id:2 mod:A\n',
      server: 'buy milk id:1 mod:A\ncall bob id:2 mod:A\nwater plants id:4 mod:C\n',
      expected: ['x buy milk', 'call bob', 'water plants'],
      kept: 0,
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const report = emptyReport();
      const text = mergeTexts('todo', KEY, c.base, c.local, c.server, report);
      expect(plain(text).sort()).toEqual([...c.expected].sort());
      expect(report.conflicts.length).toBe(c.kept);
      // Every line is written with an identifier of its own.
      const ids = [...text.matchAll(/ id:(\S+)/g)].map((m) => m[1]);
      expect(ids.length).toBe(c.expected.length);
      expect(new Set(ids).size).toBe(ids.length);
    });
  }

  it('merges notes edited on each side', () => {
    const note = (id: string, text: string, mod = 'A') => `[2024-01-01 10:00]\n[# id=${id} mod=${mod} #]\n${text}\n`;
    const base = note('n1', 'first') + '\n' + note('n2', 'second');
    const local = note('n1', 'first EDITED', 'B') + '\n' + note('n2', 'second');
    const server = note('n1', 'first') + '\n' + note('n2', 'second EDITED', 'C') + '\n' + note('n3', 'third', 'C');
    const text = mergeTexts('notes', KEY, base, local, server, emptyReport());
    for (const part of ['first EDITED', 'second EDITED', 'third']) expect(text).toContain(part);
    expect(text.split('\n').filter((l) => l === 'first' || l === 'second')).toEqual([]);
  });
});

describe('a run whose engine left a server text for the merge', () => {
  it('merges it into the mirror file, uploads the merge in the same run and shows it', async () => {
    const file = host.mirrorDir + '/todo.txt';
    const side = path.join(path.dirname(host.mirrorDir), MERGE_DIR);
    fs.mkdirSync(host.mirrorDir, { recursive: true });
    fs.mkdirSync(side, { recursive: true });
    const base = 'buy milk id:1 mod:A\ncall bob id:2 mod:A\n';
    fs.writeFileSync(file, base);
    const store = makeFullStore();
    await store.addLeftTab(file);
    store.updateSettings({ webdavUrl: 'http://127.0.0.1:1/', webdavUser: 'u', webdavPass: 'p' });
    store.updateTask(file, '1', { completed: true, completionDate: '2024-05-02' });

    // The engine as it answers: the first call finds both sides changed,
    // the second uploads what the page merged.
    const uploads: string[] = [];
    const calls: unknown[] = [];
    host.handle('sync_all', (args) => {
      calls.push(args.mergeNames);
      if (calls.length === 1) {
        fs.writeFileSync(path.join(side, 'todo.txt.base'), base);
        fs.writeFileSync(path.join(side, 'todo.txt.server'), 'buy milk id:1 mod:A\ncall bob at noon id:2 mod:C\n');
        return { pushed: [], pulled: [], conflicts: [], deleted: [], errors: [], merge: ['todo.txt'] };
      }
      if (fs.existsSync(path.join(side, 'todo.txt.server'))) return { pushed: [], pulled: [], conflicts: [], deleted: [], errors: [], merge: ['todo.txt'] };
      uploads.push(fs.readFileSync(file, 'utf8'));
      return { pushed: ['todo.txt'], pulled: [], conflicts: [], deleted: [], errors: [], merge: [] };
    });
    const report = await store.syncFiles();
    expect(calls[0]).toEqual(['todo.txt']);
    expect(report).toEqual({ pushed: ['todo.txt'], pulled: [], conflicts: [], errors: [] });
    expect(uploads.map(plain)).toEqual([['x buy milk', 'call bob at noon']]);
    expect(plain(fs.readFileSync(file, 'utf8'))).toEqual(['x buy milk', 'call bob at noon']);
    expect(store.getState().tasks[file].map((t) => (t.completed ? 'x ' : '') + t.description)).toEqual(['x buy milk', 'call bob at noon']);
    expect(store.getState().leftTabs[0].isModified).toBe(false);
  });

  // A run (the one that opened another file, say) brought the file down
  // while no tab showed it, so the engine kept no base of it.
  it.each([
    {
      name: 'a line without ids edited on the other device, another completed here',
      kind: 'todo',
      text: 'buy milk\ncall bob\npay rent\n',
      edit: (store: Store, key: string) => {
        const bob = store.getState().tasks[key][1];
        store.updateTask(key, bob.id, { completed: true, completionDate: '2024-05-02', mod: '2024-05-02-10:00:00' });
      },
      server: 'buy milk\ncall bob\npay rent today mod:2024-05-02-10:00:00\n',
      expected: ['buy milk', 'x call bob', 'pay rent today'],
    },
    {
      name: 'one note edited on both sides, the same second',
      kind: 'notes',
      text: '[2024-05-01 10:00]\n[# id=n1 mod=2024-05-01-10:00:00 #]\nfirst\n',
      edit: (store: Store, key: string) => store.updateNote(key, 'n1', { content: 'edited here', mod: '2024-05-02-10:00:00' }),
      server: '[2024-05-01 10:00]\n[# id=n1 mod=2024-05-02-10:00:00 #]\nedited there\n',
      expected: ['edited here', 'edited there'],
    },
  ])('merges $name against the text the tab was opened with', async ({ kind, text, edit, server, expected }) => {
    const name = kind === 'todo' ? 'todo.txt' : 'notes.txt';
    const file = host.mirrorDir + '/' + name;
    const side = path.join(path.dirname(host.mirrorDir), MERGE_DIR);
    fs.mkdirSync(host.mirrorDir, { recursive: true });
    fs.writeFileSync(file, text);
    fs.mkdirSync(host.serverRoot, { recursive: true });
    fs.writeFileSync(path.join(host.serverRoot, name), text);
    const store = makeFullStore();
    store.updateSettings({ webdavUrl: 'http://127.0.0.1:1/', webdavUser: 'u', webdavPass: 'p' });
    await store.webdavOpenTab(kind, '/' + name);
    edit(store, file);
    // Both sides changed: the engine leaves the server's text and keeps no base of its own.
    host.handle('sync_all', () => {
      if (host.callsOf('sync_all').length === 1) {
        fs.mkdirSync(side, { recursive: true });
        fs.writeFileSync(path.join(side, name + '.server'), server);
        return { pushed: [], pulled: [], conflicts: [], deleted: [], errors: [], merge: [name] };
      }
      return { pushed: [name], pulled: [], conflicts: [], deleted: [], errors: [], merge: [] };
    });
    await store.syncFiles();
    const written = fs.readFileSync(file, 'utf8');
    if (kind === 'todo') {
      expect(store.getState().tasks[file].map((t) => (t.completed ? 'x ' : '') + t.description)).toEqual(expected);
      expect(plain(written)).toEqual(expected);
    } else {
      expect(store.getState().notes[file].map((n) => n.content.trim())).toEqual(expected);
      expect(parseNotesFile(written).map((n) => n.content.trim())).toEqual(expected);
    }
  });
});
