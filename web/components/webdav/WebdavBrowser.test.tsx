import { fireEvent, render, screen } from '@testing-library/preact';
import type { HostDouble } from '../../store/test/hostDouble';
import { seed, settle, state, storePerTest } from '../../store/test/pageStore';
import type { WebDavEntry } from '../../store';
import { WebdavBrowser } from './WebdavBrowser';

let host: HostDouble;
storePerTest((h) => (host = h));

const dir = (path: string): WebDavEntry => ({
  name: decodeURIComponent(path.replace(/\/$/, '').split('/').pop()!),
  is_dir: true,
  path,
  size: 0,
  etag: null,
  mtime: null,
  mtime_ms: null,
});
const file = (path: string, size = 0): WebDavEntry => ({ ...dir(path), name: path.split('/').pop()!, is_dir: false, size });

/** A server of folders keyed by path; a missing folder refuses the listing. */
function serve(tree: Record<string, WebDavEntry[]>) {
  host.handle('webdav_list', (args) => {
    const list = tree[args.remotePath as string];
    if (!list) throw 'HTTP 404';
    return list;
  });
}

let selected: string[];
function show(props: { mode?: 'open' | 'save'; initialFileName?: string } = {}) {
  selected = [];
  const onCancel = vi.fn();
  const view = render(
    <WebdavBrowser title="Открыть из WebDAV" onSelect={(p) => selected.push(p)} onCancel={onCancel} {...props} />,
  );
  return { onCancel, view };
}

const rows = () => [...document.querySelectorAll('.webdav-entry')].map((r) => r.textContent);
const listed = () => host.callsOf('webdav_list').map((c) => c.args.remotePath);
const status = () => document.querySelector('.webdav-status')?.textContent;

beforeEach(() => {
  seed({ settings: { ...state().settings, webdavUrl: 'http://127.0.0.1:1/dav', webdavUser: 'u', webdavPass: 'p' } });
});

describe('remote-folder browser listing', () => {
  it('lists the root with the connection settings: folders first, .txt files with sizes, others hidden', async () => {
    serve({ '/': [dir('/sub/'), file('/a.TXT', 1536), file('/b.md'), file('/My%20Plan.txt')] });
    show();
    expect(status()).toBe('Загрузка...');
    await settle();
    expect(host.callsOf('webdav_list')[0].args).toEqual({
      url: 'http://127.0.0.1:1/dav',
      username: 'u',
      password: 'p',
      remotePath: '/',
      allowInvalidCerts: false,
    });
    expect(rows()).toEqual(['sub', 'a.TXT1.5 KB', 'My Plan.txt0.0 KB']);
    expect(document.querySelector('.webdav-path')!.textContent).toBe('/');
    const first = document.querySelector('.webdav-entry') as HTMLElement;
    expect([first.getAttribute('role'), first.tabIndex]).toEqual(['button', 0]);
  });

  it('walks into a folder by click or Enter, and "Наверх" goes back to the root', async () => {
    serve({ '/': [dir('/a/'), dir('/a/')], '/a/': [dir('/a/'), dir('/a/b/')], '/a/b/': [], '/a': [dir('/a/b/')] });
    show();
    await settle();
    expect((screen.getByText('Наверх').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getAllByText('a')[0]);
    await settle();
    // A folder listed under its own href is a row; activating it lists it again.
    fireEvent.keyDown(document.querySelector('.webdav-entry')!, { key: 'Enter' });
    await settle();
    fireEvent.click(screen.getByText('b'));
    await settle();
    expect(document.querySelector('.webdav-path')!.textContent).toBe('/a/b/');
    fireEvent.click(screen.getByText('Наверх'));
    await settle();
    fireEvent.click(screen.getByText('Наверх'));
    await settle();
    expect(listed()).toEqual(['/', '/a/', '/a/', '/a/b/', '/a', '/']);
    expect((screen.getByText('Наверх').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });

  it('says why a folder cannot be listed, and that no URL is set', async () => {
    serve({});
    show();
    await settle();
    const err = document.querySelector('.webdav-status.error')!;
    expect(err.textContent).toBe('HTTP 404');

    seed({ settings: { ...state().settings, webdavUrl: '' } });
    host.calls.length = 0;
    show();
    await settle();
    expect(listed()).toEqual([]);
    expect(document.querySelectorAll('.webdav-status.error')[1].textContent).toBe('Адрес сервера WebDAV не задан в настройках.');
  });

  it('shows "Нет файлов .txt" for a folder without folders or .txt files', async () => {
    serve({ '/': [file('/x.md')] });
    show();
    await settle();
    expect(status()).toBe('Нет файлов .txt');
  });

  it('keeps the folder the user went to last when an earlier listing answers later', async () => {
    serve({ '/': [dir('/a/')], '/a/': [dir('/a/slow/')], '/a/slow/': [file('/a/slow/s.txt')] });
    show();
    await settle();
    fireEvent.click(screen.getByText('a'));
    await settle();
    const held = host.hold('webdav_list', (a) => a.remotePath === '/a/slow/');
    fireEvent.click(screen.getByText('slow'));
    await held.reached;
    fireEvent.click(screen.getByText('Наверх'));
    await settle();
    held.release();
    await settle();
    expect(rows()).toEqual(['a']);
    expect(document.querySelector('.webdav-path')!.textContent).toBe('/');
  });

  it('in mode "open" hands over the activated file\'s href as listed; the close button, backdrop and Escape cancel', async () => {
    serve({ '/': [file('/My%20Plan.txt')] });
    const { onCancel } = show();
    await settle();
    fireEvent.click(screen.getByText('My Plan.txt'));
    expect(selected).toEqual(['/My%20Plan.txt']);
    fireEvent.click(document.querySelector('.webdav-dialog')!);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.webdav-overlay')!);
    fireEvent.click(screen.getByTitle('Закрыть'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(3);
  });
});

describe('remote-folder browser in mode "save"', () => {
  it('proposes the name without .txt, takes a file\'s decoded name, and saves into the current folder', async () => {
    serve({ '/': [dir('/d/'), file('/My%20Plan.txt')], '/d/': [] });
    show({ mode: 'save', initialFileName: 'notes.TXT' });
    await settle();
    const field = screen.getByPlaceholderText('файл') as HTMLInputElement;
    expect(field.value).toBe('notes');
    fireEvent.click(screen.getByText('Сохранить здесь'));
    fireEvent.click(screen.getByText('My Plan.txt'));
    expect(field.value).toBe('My Plan.txt');
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(screen.getByText('d'));
    await settle();
    fireEvent.input(field, { target: { value: ' deep ' } });
    fireEvent.click(screen.getByText('Сохранить здесь'));
    expect(selected).toEqual(['/notes.txt', '/My Plan.txt', '/d/deep.txt']);
  });

  it('disables "Сохранить здесь" for blanks, and Enter then does nothing', async () => {
    serve({ '/': [] });
    show({ mode: 'save', initialFileName: '' });
    await settle();
    const field = screen.getByPlaceholderText('файл');
    fireEvent.input(field, { target: { value: '   ' } });
    expect((screen.getByText('Сохранить здесь') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(selected).toEqual([]);
  });
});

describe('new folder', () => {
  it('writes NAME/.keep in the current folder and lists it again; a failed write changes nothing', async () => {
    const tree: Record<string, WebDavEntry[]> = { '/': [] };
    serve(tree);
    host.handle('webdav_write', (args) => {
      if (args.remotePath === '/Bad/.keep') throw 'PUT failed: refused';
      tree['/'] = [dir('/' + (args.remotePath as string).split('/')[1] + '/')];
      return null;
    });
    show();
    await settle();
    vi.stubGlobal('prompt', () => '  Docs ');
    fireEvent.click(screen.getByText('Папка'));
    await settle();
    expect(host.callsOf('webdav_write').map((c) => [c.args.remotePath, c.args.content])).toEqual([['/Docs/.keep', '']]);
    expect(rows()).toEqual(['Docs']);
    expect(listed()).toEqual(['/', '/']);

    vi.stubGlobal('prompt', () => 'Bad');
    fireEvent.click(screen.getByText('Папка'));
    await settle();
    expect(listed()).toEqual(['/', '/']);
    vi.stubGlobal('prompt', () => '   ');
    fireEvent.click(screen.getByText('Папка'));
    await settle();
    expect(host.callsOf('webdav_write')).toHaveLength(2);
  });
});
