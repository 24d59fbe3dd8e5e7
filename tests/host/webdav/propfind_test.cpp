// The multistatus reader, the listing filter and order, the JSON form and
// HTTP dates.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fault_server.h"
#include "webdav/entry.h"

namespace orv {
namespace {

// Reads a recorded server response from the source tree's data folder as raw bytes; a missing file
// yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(ORV_SOURCE_DIR "/tests/host/webdav/data/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One response inside a multistatus whose D prefix is bound to DAV:.
std::string one(const std::string& inner) {
  return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>" + inner +
         "</D:response></D:multistatus>";
}

// All entries in the recorded fixtures share this modification time, in milliseconds since the
// Unix epoch.
constexpr std::uint64_t kFixtureTime = 1797413419000;  // Wed, 16 Dec 2026 09:30:19 GMT

TEST(WebDavPropfind, ReadsRealServerListings) {
  struct Expect {
    std::string path, name;
    bool dir;
    std::uint64_t size;
    bool etag;
  };
  const std::string cyr = "%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8%20A.txt";
  // Expected entries follow document order, and the listed folder "/dav/" is still among them:
  // read_propfind keeps it, and only drop_listed_dir_entry removes it. Names are never
  // percent-decoded from the href (see ReferencesAndMarkup), so where a name below appears decoded
  // it came from the response itself; Apache's names keep the encoded form.
  const std::vector<std::pair<std::string, std::vector<Expect>>> cases = {
      {"propfind_rclone.xml",
       {{"/dav/", "dav", true, 0, false},
        {"/dav/Sub%20Folder/", "Sub Folder", true, 0, false},
        {"/dav/notes.txt", "notes.txt", false, 5, true},
        {"/dav/" + cyr, "заметки A.txt", false, 5, true}}},
      // Apache puts live properties under lp1:, bound to DAV:.
      {"propfind_apache.xml",
       {{"/dav/", "dav", true, 0, true},
        {"/dav/notes.txt", "notes.txt", false, 5, true},
        {"/dav/Sub%20Folder/", "Sub%20Folder", true, 0, true},
        {"/dav/%d0%b7%d0%b0%d0%bc%d0%b5%d1%82%d0%ba%d0%b8%20A.txt",
         "%d0%b7%d0%b0%d0%bc%d0%b5%d1%82%d0%ba%d0%b8%20A.txt", false, 5, true}}},
      // nginx sends no ETag.
      {"propfind_nginx.xml",
       {{"/dav/", "dav", true, 0, false},
        {"/dav/notes.txt", "notes.txt", false, 5, false},
        {"/dav/Sub%20Folder/", "Sub Folder", true, 0, false},
        {"/dav/" + cyr, "заметки A.txt", false, 5, false}}},
  };
  for (auto& [file, want] : cases) {
    PropfindDocument doc = read_propfind(fixture(file));
    // complete is true only when the multistatus root was properly closed.
    EXPECT_TRUE(doc.complete) << file;
    ASSERT_EQ(doc.entries.size(), want.size()) << file;
    for (size_t i = 0; i < want.size(); ++i) {
      const WebDavEntry& e = doc.entries[i];
      SCOPED_TRACE(file + " " + want[i].path);
      EXPECT_EQ(e.path, want[i].path);
      EXPECT_EQ(e.name, want[i].name);
      EXPECT_EQ(e.is_dir, want[i].dir);
      EXPECT_EQ(e.size, want[i].size);
      EXPECT_EQ(e.etag.has_value(), want[i].etag);
      EXPECT_EQ(e.mtime, "Wed, 16 Dec 2026 09:30:19 GMT");
      EXPECT_EQ(e.mtime_ms, kFixtureTime);
    }
  }
  // The ETag is kept verbatim, weak prefix and quotes included.
  EXPECT_EQ(read_propfind(fixture("propfind_apache.xml")).entries[1].etag, "W/\"5-662bcec5d9741\"");
}

// Apache lists a lock held by another client inside the file's own
// response, with the lock's owner and token as DAV:href elements.
TEST(WebDavPropfind, HrefsInsidePropertiesAreNotTheResponsesOwn) {
  PropfindDocument doc = read_propfind(fixture("propfind_apache_lock.xml"));
  EXPECT_TRUE(doc.complete);
  ASSERT_EQ(doc.entries.size(), 3u);
  // The brace order is name, is_dir, path, size, etag, mtime, mtime_ms, the same order as the JSON
  // keys. The href inside the lock did not replace the response's own href.
  EXPECT_EQ(doc.entries[1], (WebDavEntry{"notes.txt", false, "/dav/notes.txt", 6, "W/\"6-662d306f6c192\"",
                                         "Thu, 17 Dec 2026 11:52:34 GMT", 1797508354000}));
  EXPECT_EQ(doc.entries[2].path, "/dav/Sub%20Folder/");

  // A response whose only href sits in a property names nothing.
  auto list = parse_propfind(
      one("<D:propstat><D:prop><D:lockdiscovery><D:activelock><D:lockroot><D:href>/dav/a.txt</D:href></D:lockroot>"
          "</D:activelock></D:lockdiscovery></D:prop></D:propstat>"));
  // A response without an href of its own produces no entry at all.
  EXPECT_TRUE(list.empty());
}

TEST(WebDavPropfind, ReadsOneFullEntry) {
  // The spaces around the getetag value are trimmed and its quotes are kept. The name is the last
  // segment of the href.
  auto list = parse_propfind(one(
      "<D:href>/dav/notes.txt</D:href><D:propstat><D:prop><D:getcontentlength>1536</D:getcontentlength>"
      "<D:getetag> \"abc-1\" </D:getetag><D:getlastmodified>Tue, 15 Nov 1994 08:12:31 GMT</D:getlastmodified>"
      "<D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"));
  ASSERT_EQ(list.size(), 1u);
  WebDavEntry want{"notes.txt", false, "/dav/notes.txt", 1536, "\"abc-1\"", "Tue, 15 Nov 1994 08:12:31 GMT",
                   784887151000};
  EXPECT_EQ(list[0], want);
}

// Whether a property was recognised shows as whether etag got a value. Each document has a DAV:
// href, so every case yields exactly one entry.
TEST(WebDavPropfind, MatchesPropertiesByNamespace) {
  struct Case {
    const char* doc;
    bool recognised;
  };
  // Element names match regardless of letter case (RESPONSE, HREF, GetETag). An unbound prefix
  // counts only when it is "d:" in either case, so an unbound "lp1:" is not read. A binding made
  // on an element covers only that element and its children.
  const Case cases[] = {
      // Literal rule for unbound names: bare, or "d:" in any letter case.
      {"<multistatus><response><href>/x</href><getetag>e</getetag></response></multistatus>", true},
      {"<d:multistatus><D:RESPONSE><d:HREF>/x</d:HREF><D:GetETag>e</D:GetETag></D:RESPONSE></d:multistatus>", true},
      {"<multistatus><response><href>/x</href><lp1:getetag>e</lp1:getetag></response></multistatus>", false},
      // Any prefix bound to DAV: is read, other namespaces are not.
      {"<a:multistatus xmlns:a=\"DAV:\"><a:response xmlns:lp1=\"DAV:\"><a:href>/x</a:href>"
       "<lp1:getetag>e</lp1:getetag></a:response></a:multistatus>",
       true},
      {"<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x</D:href>"
       "<x:getetag xmlns:x=\"urn:other\">e</x:getetag></D:response></D:multistatus>",
       false},
      {"<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x</D:href>"
       "<d:getetag xmlns:d=\"urn:other\">e</d:getetag></D:response></D:multistatus>",
       false},
      // The default namespace.
      {"<multistatus xmlns=\"DAV:\"><response><href>/x</href><getetag>e</getetag></response></multistatus>", true},
      {"<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x</D:href>"
       "<getetag xmlns=\"urn:other\">e</getetag></D:response></D:multistatus>",
       false},
      // A binding ends with its element; the outer one is in force again.
      {"<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x</D:href><D:prop xmlns:D=\"urn:other\"/>"
       "<D:p xmlns:D=\"urn:other\"></D:p><D:getetag>e</D:getetag></D:response></D:multistatus>",
       true},
      {"<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x</D:href><D:prop xmlns:D=\"urn:other\">"
       "<D:getetag>e</D:getetag></D:prop></D:response></D:multistatus>",
       false},
  };
  for (const Case& c : cases) {
    auto list = parse_propfind(c.doc);
    ASSERT_EQ(list.size(), 1u) << c.doc;
    EXPECT_EQ(list[0].etag.has_value(), c.recognised) << c.doc;
  }
}

TEST(WebDavPropfind, CollectionsOnlyInsideResourcetype) {
  // A child counts as a collection only when it is DAV:collection inside DAV:resourcetype, and
  // both names match in any letter case. The trailing slash of the href never makes a directory on
  // its own, and it is left out of the name.
  const std::pair<const char*, bool> cases[] = {
      {"<D:href>/a/</D:href><D:resourcetype><D:collection/></D:resourcetype>", true},
      {"<D:href>/a/</D:href><D:resourcetype><D:collection></D:collection></D:resourcetype>", true},
      {"<D:href>/a/</D:href><d:RESOURCETYPE><D:COLLECTION/></d:RESOURCETYPE>", true},
      {"<D:href>/a/</D:href><D:collection/><D:resourcetype/>", false},
      {"<D:href>/a/</D:href><D:resourcetype><D:principal/></D:resourcetype>", false},
  };
  for (auto& [inner, dir] : cases) {
    auto list = parse_propfind(one(inner));
    ASSERT_EQ(list.size(), 1u) << inner;
    EXPECT_EQ(list[0].is_dir, dir) << inner;
    EXPECT_EQ(list[0].name, "a");
  }
}

TEST(WebDavPropfind, ReferencesAndMarkup) {
  struct Case {
    const char* inner;
    const char* href;  // nullptr: no entry
    const char* name;
  };
  // Only the five predefined entities and numeric references to real characters are decoded. Any
  // other reference, a reference without ";", a surrogate, CDATA or an empty href drops the whole
  // response. A comment splits the text, and only the piece after it is kept. "///" gives an empty
  // name. "%20" stays encoded. A displayname made only of blanks is ignored; any other displayname
  // becomes the name after its entities are decoded.
  const Case cases[] = {
      {"<D:href>/a&amp;b&#x20;&#67;.txt</D:href>", "/a&b C.txt", "a&b C.txt"},
      {"<D:href>/a&lt;&gt;&quot;&apos;</D:href>", "/a<>\"'", "a<>\"'"},
      {"<D:href>/a&nbsp;b</D:href>", nullptr, nullptr},        // no entities beyond the five
      {"<D:href>/a&amp b</D:href>", nullptr, nullptr},         // a reference without ";"
      {"<D:href>/a&#xD800;</D:href>", nullptr, nullptr},       // no character
      {"<D:href><![CDATA[/cdata.txt]]></D:href>", nullptr, nullptr},
      {"<D:href>/first<!-- c -->/second</D:href>", "/second", "second"},  // the last piece wins
      {"<D:href></D:href>", nullptr, nullptr},
      {"<D:href>///</D:href>", "///", ""},
      {"<D:href>/x/My%20Notes/</D:href>", "/x/My%20Notes/", "My%20Notes"},
      {"<D:href>/x/a.txt</D:href><D:displayname>   </D:displayname>", "/x/a.txt", "a.txt"},
      {"<D:href>/x/a.txt</D:href><D:displayname>Шрифт &amp; Co</D:displayname>", "/x/a.txt", "Шрифт & Co"},
      {"<D:href\n>/x/b.txt</D:href\t>", "/x/b.txt", "b.txt"},
  };
  for (const Case& c : cases) {
    auto list = parse_propfind(one(c.inner));
    if (!c.href) {
      EXPECT_TRUE(list.empty()) << c.inner;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.inner;
    EXPECT_EQ(list[0].path, c.href) << c.inner;
    EXPECT_EQ(list[0].name, c.name) << c.inner;
  }
}

// Entities declared in the DOCTYPE are never expanded, so "&b;" is an unknown reference. That
// drops only its own response; the next one is still read.
TEST(WebDavPropfind, NeverExpandsDocumentTypeEntities) {
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x&b;</D:href></D:response>"
      "<D:response><D:href>/ok.txt</D:href></D:response></D:multistatus>";
  auto list = parse_propfind(doc);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "/ok.txt");
}

TEST(WebDavPropfind, ContentLengths) {
  // Only plain decimal digits with an optional "+" are read. Anything else gives 0, including a
  // value one past the largest 64-bit unsigned number, 18446744073709551615, which itself is kept
  // exactly.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"42", 42}, {"+42", 42}, {"-1", 0}, {"4.5", 0}, {"", 0}, {"1e3", 0}, {"12 KB", 0}, {"+", 0},
      {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0},
  };
  for (auto& [text, size] : cases) {
    auto list = parse_propfind(one(std::string("<D:href>/f</D:href><D:getcontentlength>") + text +
                                   "</D:getcontentlength>"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, size) << text;
  }
}

TEST(WebDavPropfind, DamagedDocuments) {
  const std::string a = "<D:response><D:href>/a.txt</D:href></D:response>";
  const std::string b = "<D:response><D:href>/b.txt</D:href></D:response>";
  const std::string head = "<D:multistatus xmlns:D=\"DAV:\">";
  struct Case {
    std::string body;
    size_t entries;
    bool complete;
  };
  // A leading byte order mark is skipped. complete needs a closed multistatus root, so the
  // DAV:error root keeps its entry but is incomplete. A truncated or broken document keeps the
  // responses read before the damage. For nesting, 200 levels are read and 300 levels stop
  // reading, so "/b.txt" after the deep part is never reached.
  const Case cases[] = {
      {"", 0, false},
      {"<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>", 0, false},
      {"\xEF\xBB\xBF" + head + a + b + "</D:multistatus>", 2, true},
      {head + a + "<D:response><D:hre", 1, false},       // cut inside a tag
      {head + a + "<D:response><D:href>/b.t", 1, false},  // cut inside text
      {head + a + b, 2, false},                           // the root is never closed
      {head + a + "<!-- open", 1, false},
      {head + a + "<!bogus>" + b + "</D:multistatus>", 1, false},  // "<!" that opens nothing stops reading
      {"<D:multistatus xmlns:D=\"DAV:\"/>", 0, true},
      {"<D:error xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href></D:response></D:error>", 1, false},
      // Nesting: a deep but sane document is read; past the limit reading stops.
      {test::nested_multistatus(200), 1, true},
      {test::nested_multistatus(100000), 0, false},
      {head + a + test::nested_multistatus(300) + b + "</D:multistatus>", 1, false},
  };
  for (const Case& c : cases) {
    PropfindDocument doc = read_propfind(c.body);
    EXPECT_EQ(doc.entries.size(), c.entries) << c.body.substr(0, 200);
    EXPECT_EQ(doc.complete, c.complete) << c.body.substr(0, 200);
  }
}

TEST(WebDavPropfind, MismatchedEndTagLosesThatResponse) {
  // The lost </D:response> leaves the first response open: its fields run
  // on into the next one, which ends it.
  std::string doc =
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a.txt</D:href><D:getetag>\"a\"</D:getetag>"
      "</D:Response><D:response><D:href>/b.txt</D:href></D:response></D:multistatus>";
  // Only one entry comes out: the later href replaces "/a.txt", while the etag read earlier stays
  // in the same open entry.
  auto list = parse_propfind(doc);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "/b.txt");
  EXPECT_EQ(list[0].etag, "\"a\"");
}

TEST(WebDavPropfind, HttpDates) {
  // The three HTTP date forms are accepted; the two-digit year form maps 70–99 to 19xx. Rejected:
  // a weekday that does not match the date, times before the epoch, 29 February outside a leap
  // year, hour 24, second 60, a lowercase month, any zone other than GMT, a one-digit day in the
  // comma form, and trailing spaces.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"Tue, 15 Nov 1994 08:12:31 GMT", 784887151000},
      {"Tuesday, 15-Nov-94 08:12:31 GMT", 784887151000},
      {"Tue Nov 15 08:12:31 1994", 784887151000},
      {"Sun Nov  6 08:49:37 1994", 784111777000},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799000},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800000},    // two-digit year below 70: 20xx
      {"Tue, 29 Feb 2028 00:00:00 GMT", 1835395200000},
      {"Wed, 15 Nov 1994 08:12:31 GMT", std::nullopt},      // wrong weekday
      {"1994-11-15T08:12:31Z", std::nullopt},
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      {"Mon, 29 Feb 2027 00:00:00 GMT", std::nullopt},
      {"Tue, 15 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Tue, 15 Nov 1994 08:12:60 GMT", std::nullopt},
      {"Tue, 15 nov 1994 08:12:31 GMT", std::nullopt},
      {"Tue, 15 Nov 1994 08:12:31 UTC", std::nullopt},
      {"Tue, 5 Nov 1994 08:12:31 GMT", std::nullopt},
      {"Tue Nov 15 08:12:31 1994 ", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& [text, ms] : cases) EXPECT_EQ(parse_http_date(text), ms) << text;

  // The surrounding spaces are trimmed. The text is still stored in mtime although its weekday is
  // wrong, and only mtime_ms stays empty.
  auto list = parse_propfind(one("<D:href>/f</D:href><D:getlastmodified> Wed, 15 Nov 1994 08:12:31 GMT "
                                 "</D:getlastmodified>"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].mtime, "Wed, 15 Nov 1994 08:12:31 GMT");  // kept although unreadable
  EXPECT_EQ(list[0].mtime_ms, std::nullopt);
}

// Builds an entry with only name, is_dir and path set; the path defaults to "/" + name, and the
// other fields keep their defaults (size 0, no etag, no times), as JSON_Form shows.
WebDavEntry entry(std::string name, bool dir, std::string path = "") {
  WebDavEntry e;
  e.name = std::move(name);
  e.is_dir = dir;
  e.path = path.empty() ? "/" + e.name : std::move(path);
  return e;
}

TEST(WebDavListing, DropsTheListedFolderAndOrders) {
  std::vector<WebDavEntry> full = {entry("dav", true, "https://h/dav/"), entry("a.txt", false, "https://h/dav/a.txt"),
                                   entry("root", true, "/"), entry("x", true, "https://h/dav//")};
  // Three entries are dropped here: the listed URL, the same URL with a doubled slash, and the
  // root path "/". Only the file remains.
  drop_listed_dir_entry(full, "https://h/dav/");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].name, "a.txt");
  std::vector<WebDavEntry> abs = {entry("dav", true, "/dav/"), entry("a.txt", false, "/dav/a.txt")};
  drop_listed_dir_entry(abs, "https://h/dav");
  EXPECT_EQ(abs.size(), 2u);  // absolute paths never equal the URL

  std::vector<WebDavEntry> list = {entry("b.txt", false), entry("A.txt", false, "/first/A.txt"), entry("Zeta", true),
                                   entry("a.txt", false), entry("a", false), entry("Ёж", false), entry("ёлка", false),
                                   entry("a.TXT", false, "/second/a.TXT")};
  // Folders come first, then names in unicode_lower order, so "a" precedes "a.txt", and Cyrillic
  // sorts after Latin and by letter. "A.txt", "a.txt" and "a.TXT" compare equal, and stable_sort
  // keeps them in input order, which is why their paths differ.
  std::stable_sort(list.begin(), list.end(), compare_webdav_entries);
  std::vector<std::string> order;
  for (auto& e : list) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/Zeta", "/a", "/first/A.txt", "/a.txt", "/second/a.TXT", "/b.txt",
                                             "/Ёж", "/ёлка"}));
}

TEST(WebDavListing, JsonForm) {
  EXPECT_EQ(webdav_entries_json({}), "[]");
  WebDavEntry full{"a \"b\".txt", false, "/a%20b.txt", 12, "W/\"1\"", "Tue, 15 Nov 1994 08:12:31 GMT", 784887151000};
  // Missing optional fields print as null, while size is always a number. Quotes inside strings
  // are escaped, and keys follow the fixed field order.
  EXPECT_EQ(webdav_entries_json({full, entry("d", true)}),
            "[{\"name\":\"a \\\"b\\\".txt\",\"is_dir\":false,\"path\":\"/a%20b.txt\",\"size\":12,"
            "\"etag\":\"W/\\\"1\\\"\",\"mtime\":\"Tue, 15 Nov 1994 08:12:31 GMT\",\"mtime_ms\":784887151000},"
            "{\"name\":\"d\",\"is_dir\":true,\"path\":\"/d\",\"size\":0,\"etag\":null,\"mtime\":null,"
            "\"mtime_ms\":null}]");
}

}  // namespace
}  // namespace orv
