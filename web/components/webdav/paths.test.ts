import type { WebDavEntry } from '../../store';
import { childPath, folderLabel, parentPath, shownEntries, sizeText, withoutTxt } from './paths';

const entry = (name: string, is_dir = false, size = 0): WebDavEntry => ({
  name,
  is_dir,
  path: '/' + name + (is_dir ? '/' : ''),
  size,
  etag: null,
  mtime: null,
  mtime_ms: null,
});

describe('browser rules', () => {
  it('shows folders and .txt files of any case, in listing order', () => {
    const list = [entry('sub', true), entry('a.TXT'), entry('b.md'), entry('.keep'), entry('c.txt')];
    expect(shownEntries(list).map((e) => e.name)).toEqual(['sub', 'a.TXT', 'c.txt']);
  });

  it.each([
    [1536, '1.5 KB'],
    [0, '0.0 KB'],
    [1024 * 1024, '1024.0 KB'],
    [1075, '1.0 KB'],
    [1997, '2.0 KB'],
  ])('a file of %d bytes reads %s', (size, text) => {
    expect(sizeText(size)).toBe(text);
  });

  it.each([
    ['', null],
    ['/', null],
    ['/a/b/', '/a'],
    ['/a', '/'],
    ['/a//b', '/a'],
  ])('the folder above %j is %j', (current, up) => {
    expect(parentPath(current)).toBe(up);
  });

  it.each([
    ['', 'Docs/.keep', '/Docs/.keep'],
    ['/', 'Docs/.keep', '/Docs/.keep'],
    ['/a/', 'x.txt', '/a/x.txt'],
    ['/a', 'x.txt', '/a/x.txt'],
  ])('in %j the name %s is %s', (current, name, path) => {
    expect(childPath(current, name)).toBe(path);
  });

  it('strips a final .txt in any case and names the root "/"', () => {
    expect([withoutTxt('notes.TXT'), withoutTxt('a.txt.txt'), withoutTxt('plan')]).toEqual(['notes', 'a.txt', 'plan']);
    expect([folderLabel(''), folderLabel('/My%20Docs/'), folderLabel('/100%/')]).toEqual(['/', '/My Docs/', '/100%/']);
  });
});
