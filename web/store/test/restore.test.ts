/// <reference types="node" />
import { createFullStore } from '../app';
import { createSessionManager } from '../session';
import type { HostDouble } from './hostDouble';
import { hostPerTest, settle } from './util';

let host: HostDouble;
hostPerTest((h) => (host = h));

function sessionFile(snapshot: unknown): string {
  return host.writeFile('appdata/com.quillbramble.orv/QuillbrambleOrv/session.json', JSON.stringify(snapshot));
}

describe('restoreSession', () => {
  it('brings back tabs and re-reads their files', async () => {
    const path = host.writeFile('todo.txt', 'fresh id:1');
    sessionFile({ leftTabs: [{ id: 't', path, title: 'todo.txt', isModified: false, scrollPosition: 0, type: 'todo' }], tasks: { [path]: [] } });
    const store = createFullStore(createSessionManager());
    await store.restoreSession();
    expect(store.getState().tasks[path].map((t) => t.description)).toEqual(['fresh']);
    await settle();
  });
});
