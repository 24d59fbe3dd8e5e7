// URL rules of the WebDAV client and the small text helpers they use.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "webdav/client.h"
#include "webdav/text.h"
#include "webdav/url.h"

namespace orv {
namespace {

// Each case has an input, an optional base, and an expected href, where null means the parse must
// fail. Requiring more than 50 cases catches a cut-short data file.
TEST(WebDavUrl, ReadsUrlsLikeTheWhatwgParser) {
  // Expected values come from Node's URL (data/make_url_cases.mjs).
  std::ifstream in(ORV_SOURCE_DIR "/tests/host/webdav/data/url_cases.json");
  ASSERT_TRUE(in) << "missing url_cases.json";
  nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    std::string input = c["input"];
    std::optional<Url> base;
    if (c.contains("base")) {
      base = parse_url(c["base"].get<std::string>());
      ASSERT_TRUE(base) << c["base"];
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    std::string label = "input '" + input + "'" + (c.contains("base") ? " base " + c["base"].get<std::string>() : "");
    if (c["href"].is_null()) {
      EXPECT_FALSE(url) << label << " gave " << url->href();
    } else {
      ASSERT_TRUE(url) << label;
      EXPECT_EQ(url->href(), c["href"].get<std::string>()) << label;
    }
  }
}

TEST(WebDavUrl, OriginsAndRequestForm) {
  // origin lowercases the host and leaves out the default port 443, the credentials and the path.
  auto a = parse_url("https://user:pw@Example.com:443/dav/?q#f");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->origin(), "https://example.com");
  EXPECT_EQ(a->request_form(), "https://example.com/dav/?q");  // no credentials, no fragment
  auto b = parse_url("https://example.com/other");
  auto c = parse_url("http://example.com/dav/");
  auto d = parse_url("https://example.com:8443/dav/");
  // Equal origins need the same scheme, host and port; the path plays no part.
  EXPECT_TRUE(same_origin(*a, *b));
  EXPECT_FALSE(same_origin(*a, *c));
  EXPECT_FALSE(same_origin(*a, *d));
}

TEST(WebDavUrl, BaseUrlRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/dav", "https://h/dav"},
      {"http://h", "http://h"},
      {"h/dav/", "https://h/dav/"},
      {"HTTPS://h", "https://HTTPS://h"},
      {" https://h", "https:// https://h"},
      {"httpbin.org", "httpbin.org"},
      {"", "https://"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(make_base_url(in), out) << in;
}

TEST(WebDavUrl, JoinUrl) {
  // Slashes between base and path collapse to exactly one; the path is appended, never resolved
  // against the base.
  for (const char* base : {"https://h/dav", "https://h/dav/", "https://h/dav//"})
    for (const char* path : {"notes/a.txt", "/notes/a.txt", "//notes/a.txt"})
      EXPECT_EQ(join_url(base, path), "https://h/dav/notes/a.txt") << base << " + " << path;
  EXPECT_EQ(join_url("https://h/dav", ""), "https://h/dav/");
  EXPECT_EQ(join_url("https://h/dav//", "/"), "https://h/dav/");
  EXPECT_EQ(join_url("https://h/dav/", "https://other/x"), "https://other/x");
  EXPECT_EQ(join_url("https://h/dav/", "http://other/x"), "http://other/x");
  EXPECT_EQ(join_url("https://h/dav/", "HTTPS://other/x"), "https://h/dav/HTTPS://other/x");
  EXPECT_EQ(join_url("https://h/dav/", "https:/x"), "https://h/dav/https:/x");
  // A path that repeats the mount folder is appended as is, which doubles "dav".
  EXPECT_EQ(join_url("https://h/dav/", "/dav/notes/a.txt"), "https://h/dav/dav/notes/a.txt");
  // Backslashes, dot segments and escapes are passed through without normalising.
  EXPECT_EQ(join_url("https://h", "a\\b/./../c%20d/"), "https://h/a\\b/./../c%20d/");
}

TEST(WebDavUrl, PathSegments) {
  using V = std::vector<std::string>;
  // Empty segments from doubled, leading or trailing slashes are dropped.
  EXPECT_EQ(path_segments("/a//b/"), (V{"a", "b"}));
  EXPECT_EQ(path_segments("a/b.txt"), (V{"a", "b.txt"}));
  EXPECT_EQ(path_segments("/"), V{});
  EXPECT_EQ(path_segments(""), V{});
}

TEST(WebDavText, Utf8Repair) {
  // Each invalid byte becomes U+FFFD, except that a valid but cut-short sequence becomes a single
  // replacement. A byte order mark and NUL bytes pass through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                  // a byte order mark stays
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                  // a stray byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                        // a cut sequence is one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(WebDavText, PercentAndBase64) {
  // Hex digits are read in either case; malformed or incomplete escapes stay literal, and "+" is
  // not turned into a space.
  EXPECT_EQ(percent_decode("My%20Notes%2etxt%zz%4"), "My Notes.txt%zz%4");
  EXPECT_EQ(percent_decode("%D0%bf+"), "\xD0\xBF+");
  // Everything except ASCII letters and digits is encoded, using uppercase hex, including ".",
  // "-", "_" and "~".
  EXPECT_EQ(percent_encode_all("my list.txt"), "my%20list%2Etxt");
  EXPECT_EQ(percent_encode_all("a-_~Z9\xD0\xBF"), "a%2D%5F%7EZ9%D0%BF");
  // Standard base64 with "=" padding; an empty input gives an empty output.
  EXPECT_EQ(base64_encode(":"), "Og==");
  EXPECT_EQ(base64_encode("orv:s3cret pass"), "b3J2OnMzY3JldCBwYXNz");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode(""), "");
}

TEST(WebDavText, UnicodeLower) {
  // Latin, Cyrillic (Ё included) and Latin-1 letters are lowercased, and an invalid byte passes
  // through unchanged.
  EXPECT_EQ(unicode_lower("ABC Zeta"), "abc zeta");
  EXPECT_EQ(unicode_lower("ЗАМЕТКИ Ёлка"), "заметки ёлка");
  EXPECT_EQ(unicode_lower("ÄÖÜ\xFF"), "äöü\xFF");
}

}  // namespace
}  // namespace orv
