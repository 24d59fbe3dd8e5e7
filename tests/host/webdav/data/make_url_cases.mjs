// Writes url_cases.json: how the WHATWG URL parser of Node reads each input
// (alone or against a base). Run: node make_url_cases.mjs > url_cases.json
const plain = [
  'https://example.com', 'https://example.com/', 'HTTPS://Example.COM/a', 'http://example.com:80/x',
  'https://example.com:443/x', 'https://example.com:8443/x', 'http://example.com:/x', 'https://h:65535/',
  'https://h:65536/', 'https://h:8a/', 'http://127.0.0.1:8080/dav/', '  https://h/a b/  ', 'https://h/a\tb\nc',
  'https://h/dav/My Notes.txt', 'https://h/%41%zz%', 'https://h/привет.txt', 'https://h/a"b<c>d`e{f}g',
  'https://h/a/./b/../c', 'https://h/a/%2e/b/%2E%2e/c', 'https://h/a/..', 'https://h/a/.', 'https://h/../../x',
  'https://h\\a\\b', 'https:\\\\h\\dav', 'https:h/x', 'https:///h/x', 'https://h/a?b c#d e', "https://h/?a'b",
  'https://h/x#frag`', 'https://user:pa ss@h/x', 'https://us@er:p@ss@h/', 'https://user@h/', 'https://@h/',
  'https://user:@h/', 'https://:pw@h/', 'https://h@/', 'https://', 'https:', 'http://h:80', 'https://[::1]:8443/x',
  'http://[0:0:0:0:0:0:0:1]/', 'http://[2001:db8:0:0:1:0:0:1]/', 'http://[::ffff:192.168.0.1]/',
  'http://[1:0::]/', 'http://[::1/', 'http://[:::1]/', 'http://0x7f.1/', 'http://127.1/', 'http://2130706433/',
  'http://0177.0.0.1/', 'http://256.0.0.1/', 'http://1.2.3.4.5/', 'http://1.2.3.09/', 'http://a.1/',
  'http://1.2.3.4./', 'http://%41BC.com/', 'http://a%2Fb/', 'http://a b/', 'http://a<b/', 'http://a*b_c$/',
  'http://облако.рф/dav', 'http://ОБЛАКО.РФ/', 'http://bücher.example/', 'http://a。b/', 'ftp://h/',
  'file:///etc/passwd', 'mailto:x@y', 'h/x', 'example.com/dav', '//h/x', 'https://h/a%2Fb', 'https://h/a/b/',
  'https://h//a//b', 'https://h/~user/_x-y.z', 'https://h/a\u007fb', 'https://h/a\u0001b',
  'http://ex%61mple.com/', 'http://EXAMPLE.com./', 'http://a..b/', 'http://.a/', 'http://h/%2e%2E/x',
  'https://h/a/%2e%2e', 'http://h:0/', 'http://[::]/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[1::2::3]/', 'http://[::1.2.3.4]/', 'http://[::1.2.3]/', 'http://[0:0:1:0:0:1:0:0]/', 'http://0x/',
  'http://0x100000000/', 'http://4294967295/', 'http://4294967296/', 'http://1.0x/', 'http://09/', 'http://0.0.0.0/',
  'https://h:443', 'http://h:8080?q', 'http://h#f', 'https://h/a%20b/c d', 'http://user:pass:word@h/',
  'https://h/%E2%82%AC/€', 'http://h/a;b=c,d', 'https://h/dav/Sub Folder/', ' \u0000https://h/x\u001f ',
  'https://xn--80ab2acne.xn--p1ai/', 'https://München.de/',
];
const bases = ['https://h/dav/sub/', 'http://127.0.0.1:8080/dav/list', 'https://h/dav/?q=1'];
const relative = [
  '/dav/a.txt', 'a.txt', './a.txt', '../a.txt', '../../../../a', '/', '', '?x=1', '#f', '//other/x', '\\\\other\\x',
  '/a b/ü.txt', 'https://h/dav/x', 'https:x.txt', 'http:x.txt', 'http://other:81/y', '\\dav\\x', '/dav/My%20Notes/',
  '.', '..', 'sub2/', '%2e%2e/x',
];
const cases = [];
const read = (input, base) => {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
    return u.href;
  } catch {
    return null;
  }
};
for (const input of plain) cases.push({ input, href: read(input) });
for (const base of bases) for (const input of relative) cases.push({ input, base, href: read(input, base) });
process.stdout.write(JSON.stringify(cases, null, 1) + '\n');
