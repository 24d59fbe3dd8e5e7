// The five WebDAV command bodies: their JSON answers and rejections.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "support/dav_servers.h"

namespace orv {
namespace {

using test::DavKind;
using test::DavServer;

// Each test gets a fresh rclone-kind DAV server mounted under "/dav/", so the tree starts empty
// and the credentials belong to that server alone.
class WebDavCommands : public ::testing::Test {
 protected:
  void SetUp() override { server_ = DavServer::start(DavKind::rclone, {.mount = "/dav/"}); }
  std::string url() const { return server_->url(); }
  const std::string& u() const { return server_->user(); }
  const std::string& p() const { return server_->password(); }
  // The target is rebuilt on every call from the server's URL and credentials; tests that need a
  // wrong password or a schemeless URL call webdav_target directly instead.
  WebDavTarget target() const { return webdav_target(url(), u(), p()); }
  std::unique_ptr<DavServer> server_;
};

TEST_F(WebDavCommands, WriteListReadDelete) {
  // None of the three folders exist yet, so a successful write shows that missing parents get
  // created. The Cyrillic text and escaped quotes check that the read-back returns the bytes
  // unchanged.
  Outcome w = webdav_write(target(), "/one/two/three/plan.txt", "строка \"1\"\n", false);
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(w.text, "true");
  ASSERT_TRUE(webdav_write(target(), "/one/empty.txt", "", false).ok);

  // The listing of "/one/" holds the folder "two" and the empty file, but no entry for "/one/"
  // itself.
  Outcome list = webdav_list(target(), "/one/", false);
  ASSERT_TRUE(list.ok) << list.text;
  auto entries = nlohmann::ordered_json::parse(list.text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["name"], "two");  // folders first
  EXPECT_EQ(entries[0]["is_dir"], true);
  EXPECT_EQ(entries[1]["name"], "empty.txt");
  EXPECT_EQ(entries[1]["size"], 0);
  std::vector<std::string> keys;
  for (auto& [k, v] : entries[1].items()) keys.push_back(k);
  // ordered_json keeps keys in the order they were written, so this pins the exact key order of
  // every entry object.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "is_dir", "path", "size", "etag", "mtime", "mtime_ms"}));

  Outcome read = webdav_read(target(), "/one/two/three/plan.txt", false);
  ASSERT_TRUE(read.ok) << read.text;
  // Read answers with the content as a JSON string, so parsing it gives back the original text.
  EXPECT_EQ(nlohmann::json::parse(read.text), "строка \"1\"\n");
  // The path taken from the listing is fed back into read, so a listed path must be accepted as a
  // request path.
  Outcome empty = webdav_read(target(), entries[1]["path"].get<std::string>(), false);
  ASSERT_TRUE(empty.ok) << empty.text;
  EXPECT_EQ(empty.text, "\"\"");

  Outcome del = webdav_delete(target(), "/one/empty.txt", false);
  ASSERT_TRUE(del.ok) << del.text;
  EXPECT_EQ(del.text, "true");
  // A second delete of the same file fails, and its text is "HTTP 404: " followed by further
  // detail.
  Outcome again = webdav_delete(target(), "/one/empty.txt", false);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.text.substr(0, 10), "HTTP 404: ");
}

TEST_F(WebDavCommands, MkdirAndRejections) {
  Outcome made = webdav_mkdir(target(), "/folder", false);
  ASSERT_TRUE(made.ok) << made.text;
  EXPECT_EQ(made.text, "true");
  EXPECT_TRUE(server_->exists("folder"));
  // "x" is glued to the base URL's last segment; any answer is success.
  EXPECT_EQ(webdav_mkdir(target(), "x", false).text, "true");

  // A failed list gives only "HTTP <code>", with nothing after it, unlike read and delete.
  EXPECT_EQ(webdav_list(target(), "/none/", false).text, "HTTP 404");
  EXPECT_EQ(webdav_list(webdav_target(url(), u(), "bad"), "/", false).text, "HTTP 401");
  Outcome missing = webdav_read(target(), "/none.txt", false);
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.text.substr(0, 10), "HTTP 404: ");

  // Without a scheme the base URL is https, which this plain server cannot speak.
  std::string bare = url().substr(std::string("http://").size());
  Outcome tls = webdav_list(webdav_target(bare, u(), p()), "/", false);
  ASSERT_FALSE(tls.ok);
  // The error names the https URL that was actually tried, which shows the scheme was added.
  EXPECT_EQ(tls.text, "PROPFIND failed: error sending request for url (https://" + bare + ")");
}

}  // namespace
}  // namespace orv
