/// <reference types="node" />
import * as fs from 'node:fs';
import { fireEvent, render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { parseNotesFile, serializeTodoFile } from '../../model';
import { appStore } from '../../store';
import type { PanelTab, SyncReport, Task } from '../../store';
import type { HostDouble } from '../../store/test/hostDouble';
import { task } from '../../store/test/util';
import { useStore } from '../useStore';
import { TabBar } from './TabBar';
import { seed, settle, state, storePerTest, stubActions } from '../../store/test/pageStore';

let host: HostDouble;
storePerTest((h) => (host = h));

function Bar({ side }: { side: 'left' | 'right' }) {
  const tabs = useStore((s) => (side === 'left' ? s.leftTabs : s.rightTabs));
  const active = useStore((s) => (side === 'left' ? s.activeLeftTab : s.activeRightTab));
  return (
    <TabBar
      tabs={tabs}
      activeTab={active}
      side={side}
      onNewTab={() => void (side === 'left' ? appStore.addLeftTab() : appStore.addRightTab())}
      onTabClick={(id) => (side === 'left' ? appStore.setActiveLeftTab(id) : appStore.setActiveRightTab(id))}
      onTabClose={(id) => (side === 'left' ? appStore.closeLeftTab(id) : appStore.closeRightTab(id))}
    />
  );
}

const todoTab = (id: string, path: string | null, extra: Partial<PanelTab> = {}): PanelTab => ({
  id,
  path,
  title: path ? path.slice(path.lastIndexOf('/') + 1) : 'Новый todo.txt 1',
  isModified: false,
  scrollPosition: 0,
  type: 'todo',
  ...extra,
});

function setupLeft(tabs: PanelTab[], tasks: Record<string, Task[]> = {}, webdavUrl = '') {
  seed({ leftTabs: tabs, activeLeftTab: tabs[0]?.id ?? null, tasks, settings: { ...state().settings, webdavUrl } });
  render(<Bar side="left" />);
}

const tabEl = (id: string) => document.querySelector(`[data-tab-id="${id}"]`) as HTMLElement;

function menuOf(id: string) {
  fireEvent.contextMenu(tabEl(id), { clientX: 10, clientY: 20 });
  return document.querySelector('.tab-context-menu') as HTMLElement;
}

const choose = (id: string, entry: string) => fireEvent.click(within(menuOf(id)).getByText(entry));
const messages = () => host.callsOf('dialog_message').map((c) => [c.args.title, c.args.message]);

describe('tabs', () => {
  it('draw the title with the modified mark and the drag attributes; a click activates', () => {
    setupLeft([todoTab('a', '/x/a.txt'), todoTab('b', null, { isModified: true })]);
    const b = tabEl('b');
    expect(b.getAttribute('role')).toBe('tab');
    expect(b.getAttribute('data-tab-type')).toBe('left');
    expect(b.querySelector('.tab-title')!.textContent).toBe('* Новый todo.txt 1');
    expect(tabEl('a').className).toBe('tab active');
    fireEvent.click(b);
    expect(state().activeLeftTab).toBe('b');
  });
});

describe('tab menu', () => {
  it('offers "Открыть в проводнике" only for a tab with a path, which opens the file manager', async () => {
    setupLeft([todoTab('a', '/x/a.txt'), todoTab('b', null)]);
    const texts = (m: HTMLElement) => [...m.querySelectorAll('.menu-item')].map((e) => e.textContent);
    expect(texts(menuOf('b'))).not.toContain('Открыть в проводнике');
    expect(texts(menuOf('a'))).toEqual([
      'Сохранить',
      'Сохранить как...',
      'Переименовать',
      'Синхронизировать',
      'Сохранить в WebDAV...',
      'Открыть из WebDAV...',
      'Открыть в проводнике',
      'Сортировка…',
      '← Переместить влево',
      'Переместить вправо →',
      'Закрыть',
    ]);
    host.handle('launcher_execute', () => null);
    fireEvent.click(screen.getByText('Открыть в проводнике'));
    await settle();
    expect(host.callsOf('launcher_execute')[0].args).toEqual({ program: 'explorer', args: ['/select,/x/a.txt'] });
    expect(document.querySelector('.tab-context-menu')).toBeNull();
  });

  it.each([
    ['a', '← Переместить влево', ['a', 'b', 'c']],
    ['c', 'Переместить вправо →', ['a', 'b', 'c']],
    ['b', '← Переместить влево', ['b', 'a', 'c']],
    ['b', 'Переместить вправо →', ['a', 'c', 'b']],
  ])('on tab %s "%s" gives %j', (id, entry, order) => {
    setupLeft([todoTab('a', '/a.txt'), todoTab('b', '/b.txt'), todoTab('c', '/c.txt')]);
    choose(id, entry);
    expect(state().leftTabs.map((t) => t.id)).toEqual(order);
  });

  it.each([
    ['the same title', 'a.txt', 'a.txt'],
    ['blanks', '   ', 'a.txt'],
    ['a cancelled prompt', null, 'a.txt'],
    ['a new title, trimmed', '  Plan ', 'Plan'],
  ])('renaming to %s (answer %j) gives the title %j and keeps the path', (_what, answer, title) => {
    setupLeft([todoTab('a', '/x/a.txt')]);
    const prompt = vi.fn((_text?: string, _value?: string) => answer);
    vi.stubGlobal('prompt', prompt);
    choose('a', 'Переименовать');
    expect(prompt).toHaveBeenCalledWith('Новое название:', 'a.txt');
    expect(state().leftTabs[0]).toMatchObject({ title, path: '/x/a.txt' });
  });

  it('is worked by keys: Escape closes it, the arrow keys and Enter choose an entry', async () => {
    const user = userEvent.setup();
    setupLeft([todoTab('a', '/a.txt'), todoTab('b', '/b.txt'), todoTab('c', '/c.txt')]);
    menuOf('b');
    await user.keyboard('{Escape}');
    expect(document.querySelector('.tab-context-menu')).toBeNull();
    menuOf('b');
    // The last entry is "Закрыть", above it the two moves.
    await user.keyboard('{End}{ArrowUp}{ArrowUp}{Enter}');
    expect(document.querySelector('.tab-context-menu')).toBeNull();
    expect(state().leftTabs.map((t) => t.id)).toEqual(['b', 'a', 'c']);
  });

  it('opens on a touch held 500 ms at the point first touched; a touch that moves first opens nothing', () => {
    setupLeft([todoTab('a', '/a.txt')]);
    vi.useFakeTimers();
    try {
      const touch = { touches: [{ clientX: 30, clientY: 40 }] };
      fireEvent.touchStart(tabEl('a'), touch);
      vi.advanceTimersByTime(400);
      fireEvent.touchMove(tabEl('a'), touch);
      vi.advanceTimersByTime(600);
      expect(document.querySelector('.tab-context-menu')).toBeNull();

      fireEvent.touchStart(tabEl('a'), touch);
      vi.advanceTimersByTime(499);
      expect(document.querySelector('.tab-context-menu')).toBeNull();
      vi.advanceTimersByTime(1);
    } finally {
      vi.useRealTimers();
    }
    return Promise.resolve().then(() => {
      const menu = document.querySelector('.tab-context-menu') as HTMLElement;
      expect([menu.style.left, menu.style.top]).toEqual(['30px', '40px']);
    });
  });

  it('"Синхронизировать" shows the report toast of the run, and of a run that throws', async () => {
    setupLeft([todoTab('a', host.writeFile('a.txt', ''))]);
    const toasts = () => state().toasts.map((t) => [t.message, t.kind]);
    choose('a', 'Синхронизировать');
    await settle();
    expect(toasts()).toEqual([['Синхронизация завершена', 'success']]);
    vi.spyOn(appStore, 'syncFiles').mockRejectedValue('channel closed');
    choose('a', 'Синхронизировать');
    await settle();
    expect(toasts()[1]).toEqual(['Синхронизация завершена\nОшибки: channel closed', 'error']);
  });

  it('"Сортировка…" turns on sort mode for the tasks', () => {
    setupLeft([todoTab('a', '/a.txt')]);
    choose('a', 'Сортировка…');
    expect(state().sortMode).toEqual({ panel: 'tasks' });
  });
});

describe('saving', () => {
  const live = task('(A) keep id:1');
  const dead = { ...task('gone id:2'), del: true };

  it('an unsaved task tab in local mode is written without tombstones and becomes the file', async () => {
    setupLeft([todoTab('a', null)], { 'temp:a': [live, dead] });
    const target = host.path('out/plan.txt');
    host.answerDialog('dialog_save', target);
    choose('a', 'Сохранить');
    await settle();
    expect(host.callsOf('dialog_save')[0].args.defaultPath).toBe('Новый todo.txt 1.txt');
    expect(fs.readFileSync(target, 'utf8')).toBe(serializeTodoFile([live]));
    expect(state().leftTabs[0]).toMatchObject({ path: target, title: 'plan.txt', isModified: false });
    expect(messages()).toEqual([['Сохранено', `Файл сохранён как "${target}"`]]);
  });

  it('an unsaved task tab in sync mode keeps its tombstones', async () => {
    setupLeft([todoTab('a', null)], { 'temp:a': [live, dead] }, 'http://127.0.0.1:1/');
    const target = host.path('plan.txt');
    host.answerDialog('dialog_save', target);
    choose('a', 'Сохранить');
    await settle();
    expect(fs.readFileSync(target, 'utf8')).toBe(serializeTodoFile([live, dead]));
  });

  it.each(['Сохранить', 'Сохранить как...'])(
    '"%s" that cannot write tells why and leaves the tab as it was',
    async (entry) => {
      const blocker = host.writeFile('blocker', 'a file, not a folder');
      const tab = todoTab('a', null, { isModified: true });
      setupLeft([tab], { 'temp:a': [live] });
      host.answerDialog('dialog_save', blocker + '/plan.txt');
      choose('a', entry);
      await settle();
      expect(state().leftTabs[0]).toEqual(tab);
      const [[title, text]] = messages();
      expect(title).toBe('Ошибка');
      expect(text).toContain(blocker + '/plan.txt');
      expect(text).toContain('Not a directory');
    },
  );

  it('"Сохранить как..." writes a file tab\'s list without tombstones, even in sync mode, and re-points the tab', async () => {
    const old = host.writeFile('a.txt', 'old');
    setupLeft([todoTab('a', old, { isModified: true })], { [old]: [live, dead] }, 'http://127.0.0.1:1/');
    const target = host.path('copy.txt');
    host.answerDialog('dialog_save', target);
    choose('a', 'Сохранить как...');
    await settle();
    expect(host.callsOf('dialog_save')[0].args.defaultPath).toBe('a.txt.txt');
    expect(fs.readFileSync(target, 'utf8')).toBe(serializeTodoFile([live]));
    expect(state().leftTabs[0]).toMatchObject({ path: target, title: 'copy.txt', isModified: false });
    expect(state().tasks[old]).toEqual([live, dead]);
    expect(messages()).toEqual([['Сохранено', `Файл сохранён как "${target}"`]]);
  });

  it('a cancelled save dialog changes nothing', async () => {
    const tab = todoTab('a', null);
    setupLeft([tab], { 'temp:a': [live] });
    choose('a', 'Сохранить как...');
    await settle();
    expect(state().leftTabs[0]).toEqual(tab);
    expect(host.callsOf('write_file')).toEqual([]);
    expect(messages()).toEqual([]);
  });

  it('"Сохранить" of a file tab synchronises and confirms only when the report has no errors', async () => {
    const path = host.writeFile('a.txt', '');
    setupLeft([todoTab('a', path, { isModified: true })], { [path]: [live] });
    choose('a', 'Сохранить');
    await settle();
    expect(host.readFile('a.txt')).toBe(serializeTodoFile([live]));
    expect(messages()).toEqual([['Синхронизация', 'Сохранено и синхронизировано']]);

    host.calls.length = 0;
    const report: SyncReport = { pushed: [], pulled: [], conflicts: [], errors: ['Ошибка сохранения /x'] };
    vi.spyOn(appStore, 'syncFiles').mockResolvedValue(report);
    choose('a', 'Сохранить');
    await settle();
    expect(messages()).toEqual([['Ошибка', 'Ошибка сохранения /x']]);
  });
});

describe('closing', () => {
  it('asks "Закрыть вкладку?" for a tab that is not modified; Отмена and the backdrop keep it', async () => {
    setupLeft([todoTab('a', '/a.txt'), todoTab('b', '/b.txt')]);
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    expect(state().activeLeftTab).toBe('a');
    expect(screen.getByText('Закрыть вкладку?')).toBeTruthy();
    expect(screen.getByText('Точно закрыть вкладку «a.txt»?')).toBeTruthy();
    fireEvent.click(screen.getByText('Отмена'));
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    fireEvent.click(document.querySelector('.tab-dialog')!);
    expect(screen.getByText('Закрыть вкладку?')).toBeTruthy();
    fireEvent.click(document.querySelector('.tab-dialog-backdrop')!);
    expect(screen.queryByText('Закрыть вкладку?')).toBeNull();
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByText('Закрыть вкладку?')).toBeNull();
    expect(state().leftTabs).toHaveLength(2);

    choose('b', 'Закрыть');
    fireEvent.click(screen.getByText('Да'));
    await settle();
    expect(state().leftTabs.map((t) => t.id)).toEqual(['a']);
  });

  it('hands a modified file tab in local mode to the store, which asks about saving', async () => {
    const path = host.writeFile('a.txt', '');
    setupLeft([todoTab('a', path, { isModified: true })], { [path]: [task('x id:1')] });
    host.answerDialog('dialog_ask', false);
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    await settle();
    expect(document.querySelector('.tab-dialog')).toBeNull();
    expect(host.callsOf('dialog_ask')[0].args.message).toBe('Сохранить изменения в "a.txt"?');
    expect(state().leftTabs).toEqual([]);
  });

  it.each([
    ['a modified file tab in local mode (the store asks)', 'file'],
    ['an unsaved tab holding tasks', 'unsaved'],
  ])('%s stays open and unchanged when the save question is dismissed', async (_, kind) => {
    const path = kind === 'file' ? host.writeFile('a.txt', 'old line\n') : null;
    const key = path ?? 'temp:a';
    const list = [task('edited line id:1')];
    setupLeft([todoTab('a', path, { isModified: kind === 'file' })], { [key]: list });
    const before = state().leftTabs;
    host.answerDialog('dialog_ask', null);
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    await settle();
    expect(host.callsOf('dialog_ask')).toHaveLength(1);
    expect(state().leftTabs).toEqual(before);
    expect(state().tasks[key]).toBe(list);
    expect(host.callsOf('dialog_save')).toEqual([]);
    if (path) expect(host.readFile('a.txt')).toBe('old line\n');
  });

  it('in sync mode asks to synchronise; "Да" shows the busy state and closes after a clean run', async () => {
    setupLeft([todoTab('a', '/a.txt', { isModified: true })], {}, 'http://127.0.0.1:1/');
    let finish!: (r: SyncReport) => void;
    vi.spyOn(appStore, 'syncFiles').mockReturnValue(new Promise((r) => (finish = r)));
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    expect(screen.getByText('Синхронизировать файлы?')).toBeTruthy();
    expect(
      screen.getByText('Вкладка «a.txt» содержит несохранённые изменения. Синхронизировать перед закрытием?'),
    ).toBeTruthy();
    fireEvent.click(screen.getByText('Да'));
    await settle();
    const buttons = [...document.querySelectorAll('.tab-dialog button')] as HTMLButtonElement[];
    expect(buttons.map((b) => [b.textContent, b.disabled])).toEqual([
      ['Синхронизация…', true],
      ['Нет', true],
      ['Отмена', true],
    ]);
    fireEvent.click(document.querySelector('.tab-dialog-backdrop')!);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(document.querySelector('.tab-dialog')).not.toBeNull();
    finish({ pushed: [], pulled: [], conflicts: [], errors: [] });
    await settle();
    expect(document.querySelector('.tab-dialog')).toBeNull();
    expect(state().leftTabs).toEqual([]);
  });

  it('in sync mode keeps the tab and shows the errors when the run reports them; "Нет" closes without syncing', async () => {
    setupLeft([todoTab('a', '/a.txt', { isModified: true })], {}, 'http://127.0.0.1:1/');
    const sync = vi
      .spyOn(appStore, 'syncFiles')
      .mockResolvedValue({ pushed: [], pulled: [], conflicts: [], errors: ['PUT failed: refused'] });
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    fireEvent.click(screen.getByText('Да'));
    await settle();
    expect(state().leftTabs).toHaveLength(1);
    expect(messages()).toEqual([['Ошибка', 'PUT failed: refused']]);

    choose('a', 'Закрыть');
    fireEvent.click(screen.getByText('Нет'));
    await settle();
    expect(sync).toHaveBeenCalledTimes(1);
    expect(state().leftTabs).toEqual([]);
  });

  it.each(['', 'http://127.0.0.1:1/'])(
    'an unsaved tab holding tasks, never marked, asks to be saved first (URL %j)',
    async (url) => {
      setupLeft([todoTab('a', null)], { 'temp:a': [task('only copy id:1')] }, url);
      // No: closed without saving.
      host.answerDialog('dialog_ask', false);
      fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
      await settle();
      expect(host.callsOf('dialog_ask')[0].args.message).toBe('Сохранить изменения в "Новый todo.txt 1"?');
      expect(state().leftTabs).toEqual([]);
    },
  );

  it('an unsaved tab holding tasks stays open when the save dialog is cancelled, and closes once saved', async () => {
    setupLeft([todoTab('a', null)], { 'temp:a': [task('only copy id:1')] });
    host.answerDialog('dialog_ask', true, true);
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    await settle();
    expect(state().leftTabs).toHaveLength(1);

    const target = host.path('kept.txt');
    host.answerDialog('dialog_save', target);
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    await settle();
    expect(host.readFile('kept.txt')).toContain('only copy');
    expect(state().leftTabs).toEqual([]);
  });

  it('an empty unsaved tab only asks "Закрыть вкладку?"', () => {
    setupLeft([todoTab('a', null)], { 'temp:a': [] });
    fireEvent.click(within(tabEl('a')).getByTitle('Закрыть'));
    expect(screen.getByText('Закрыть вкладку?')).toBeTruthy();
  });
});

describe('tool buttons', () => {
  it('open a chosen file in a new tab of the bar\'s side', async () => {
    const path = host.writeFile('n.txt', '[2024-05-01 10:00]\nhello');
    seed({ rightTabs: [], activeRightTab: null });
    render(<Bar side="right" />);
    host.answerDialog('dialog_open', path);
    fireEvent.click(screen.getByTitle('Открыть файл'));
    await settle();
    expect(state().rightTabs.map((t) => t.path)).toEqual([path]);
    expect(state().notes[path].map((n) => n.content)).toEqual(parseNotesFile('[2024-05-01 10:00]\nhello').map((n) => n.content));
    fireEvent.click(screen.getByTitle('Новая вкладка'));
    await settle();
    expect(state().rightTabs).toHaveLength(2);
  });
});

describe('server entries', () => {
  async function pickInBrowser(entry: string, name?: string) {
    host.handle('webdav_list', () => []);
    choose('a', entry);
    await settle();
    if (name !== undefined) {
      fireEvent.input(screen.getByPlaceholderText('файл'), { target: { value: name } });
      fireEvent.click(screen.getByText('Сохранить здесь'));
    }
  }

  it.each([
    ['plan.TXT', '/plan.txt'],
    ['plan.txt.txt', '/plan.txt.txt'],
  ])('a server save typed as %s is sent as %s and confirmed', async (name, sent) => {
    const saves: unknown[][] = [];
    stubActions({ webdavSaveTab: async (...args: never[]) => (saves.push(args), true) });
    setupLeft([todoTab('a', null)], {}, 'http://127.0.0.1:1/');
    await pickInBrowser('Сохранить в WebDAV...', name);
    await settle();
    expect(document.querySelector('.webdav-overlay')).toBeNull();
    expect(saves).toEqual([['a', 'todo', sent]]);
    expect(messages()).toEqual([['Сохранено', 'Файл сохранён в WebDAV: ' + sent]]);
  });

  it('a server save answered false is reported as an error, not as saved', async () => {
    stubActions({ webdavSaveTab: async () => false });
    setupLeft([todoTab('a', null)], {}, 'http://127.0.0.1:1/');
    await pickInBrowser('Сохранить в WebDAV...', 'plan');
    await settle();
    const [[title, text]] = messages();
    expect(title).toBe('Ошибка');
    expect(text).toContain('/plan.txt');
  });

  it('opens the picked file as the bar\'s kind, and shows the error of a failed open', async () => {
    const opened: unknown[][] = [];
    stubActions({
      webdavOpenTab: async (...args: never[]) => {
        opened.push(args);
        throw 'boom';
      },
    });
    setupLeft([todoTab('a', '/a.txt')], {}, 'http://127.0.0.1:1/');
    host.handle('webdav_list', () => [{ name: 'x.txt', is_dir: false, path: '/x.txt', size: 1, etag: null, mtime: null, mtime_ms: null }]);
    fireEvent.click(screen.getByTitle('Открыть из WebDAV'));
    await settle();
    expect(screen.getByText('Открыть из WebDAV', { selector: 'h3' })).toBeTruthy();
    fireEvent.click(screen.getByText('x.txt'));
    await settle();
    expect(opened).toEqual([['todo', '/x.txt']]);
    expect(messages()).toEqual([['Ошибка', 'boom']]);
  });
});
