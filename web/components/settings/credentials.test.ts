import { urlHasUserInfo } from './credentials';

describe('urlHasUserInfo', () => {
  test.each([
    ['https://user:secret@host/', true],
    ['https://user@host/dav', true],
    ['http://:secret@host', true],
    ['user:secret@host/dav', true],
    ['HTTPS://user:pw@host', true],
    ['https://host/dav', false],
    ['host.example/dav', false],
    ['https://host/path@with-at', false],
    ['https://host/?q=a@b', false],
    ['https://@host/', false],
    ['', false],
    ['   ', false],
    ['http://[bad', false],
  ])('%j → %s', (url, expected) => {
    expect(urlHasUserInfo(url)).toBe(expected);
  });
});
