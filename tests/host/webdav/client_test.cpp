// The request operations against real servers (rclone, Apache, nginx) on
// loopback, and against our fault server for what real servers rarely do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/dav_servers.h"
#include "support/fault_server.h"
#include "webdav/client.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::DavKind;
using test::DavServer;
using test::FaultReply;
using test::FaultServer;
using test::HttpRequest;

WebDavClient client(WebDavTarget target, bool insecure = false, std::chrono::milliseconds timeout = 10s) {
  auto c = build_webdav_client(std::move(target), insecure, timeout);
  EXPECT_TRUE(c) << c.error();
  return std::move(c).value();
}

// --- real servers -------------------------------------------------------------

struct ServerCase {
  DavKind kind;
  const char* mount;
};

class RealServer : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    server_ = DavServer::start(GetParam().kind, {.mount = GetParam().mount});
    base_ = server_->url();
    c_.emplace(client({base_, user(), pass()}));
  }
  const std::string& user() const { return server_->user(); }
  const std::string& pass() const { return server_->password(); }

  std::unique_ptr<DavServer> server_;
  std::string base_;
  std::optional<WebDavClient> c_;
};

TEST_P(RealServer, WritesWithParentsListsAndReadsBack) {
  const std::string text = "(A) задача +проект\r\nвторая строка\n";
  ASSERT_TRUE(put_with_parents(*c_, "/notes/2026/дела/todo.txt", text));
  // The file lands below the mount point, not in a nested copy of it.
  EXPECT_EQ(server_->read_file("notes/2026/дела/todo.txt"), text);

  auto top = propfind_list(*c_, "/");
  ASSERT_TRUE(top) << top.error();
  ASSERT_EQ(top->size(), 1u);  // the listed folder's own entry is gone
  EXPECT_TRUE((*top)[0].is_dir);
  EXPECT_EQ((*top)[0].name, "notes");
  EXPECT_EQ((*top)[0].path, "/notes/");

  // Walk down by the listed paths, as the page and the sync engine do.
  std::string dir = (*top)[0].path;
  for (int depth = 0; depth < 2; ++depth) {
    auto list = propfind_list(*c_, dir);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u) << dir;
    ASSERT_TRUE((*list)[0].is_dir);
    dir = (*list)[0].path;
  }
  auto files = propfind_list(*c_, dir);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 1u);
  const WebDavEntry& f = (*files)[0];
  EXPECT_FALSE(f.is_dir);
  EXPECT_EQ(f.size, text.size());
  EXPECT_TRUE(f.mtime_ms.has_value());
  EXPECT_EQ(f.path.substr(0, 12), "/notes/2026/");
  auto got = get_remote_text(*c_, f.path);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got.value(), text);

  auto stat = propfind_stat(*c_, f.path);
  ASSERT_TRUE(stat) << stat.error();
  ASSERT_TRUE(stat->has_value());
  EXPECT_EQ((*stat)->etag, f.etag);
  if (GetParam().kind == DavKind::nginx) EXPECT_FALSE((*stat)->etag);  // nginx sends none
  else EXPECT_TRUE((*stat)->etag);
}

TEST_P(RealServer, EmptyFilesAndOverwrites) {
  ASSERT_TRUE(put_with_parents(*c_, "empty.txt", ""));
  EXPECT_EQ(server_->read_file("empty.txt"), "");
  auto got = get_remote_text(*c_, "/empty.txt");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got.value(), "");
  ASSERT_TRUE(put_with_parents(*c_, "/empty.txt", "now\n"));
  EXPECT_EQ(get_remote_text(*c_, "empty.txt").value(), "now\n");
}

TEST_P(RealServer, MakesAndDeletes) {
  // nginx makes collections only for a path with a trailing "/".
  ASSERT_TRUE(mkcol_remote(*c_, "/made/"));
  EXPECT_TRUE(std::filesystem::is_directory(server_->data_dir() + "/made"));
  EXPECT_TRUE(mkcol_remote(*c_, "/made/"));       // exists: still success
  EXPECT_TRUE(mkcol_remote(*c_, "/no/such/dir"));  // refused: still success

  ASSERT_TRUE(put_with_parents(*c_, "/made/x.txt", "x"));
  ASSERT_TRUE(delete_remote(*c_, "/made/x.txt"));
  EXPECT_FALSE(server_->exists("made/x.txt"));
  auto again = delete_remote(*c_, "/made/x.txt");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().substr(0, 10), "HTTP 404: ");
}

TEST_P(RealServer, StatusErrors) {
  auto list = propfind_list(*c_, "/missing/");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "HTTP 404");
  auto get = get_remote_text(*c_, "/missing.txt");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().substr(0, 10), "HTTP 404: ");
  auto stat = propfind_stat(*c_, "/missing.txt");
  ASSERT_TRUE(stat);
  EXPECT_FALSE(stat->has_value());

  WebDavClient wrong = client({base_, user(), "Wr0ngPass"});
  auto denied = propfind_list(wrong, "/");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "HTTP 401");
  auto put = put_with_parents(wrong, "/a/x.txt", "x");
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().substr(0, 10), "HTTP 401: ");
  EXPECT_EQ(put.error().find("Wr0ngPass"), std::string::npos);
}

TEST_P(RealServer, NamesWithBlanksAndCyrillic) {
  ASSERT_TRUE(put_with_parents(*c_, "/Мои заметки/план дня.txt", "план"));
  EXPECT_EQ(server_->read_file("Мои заметки/план дня.txt"), "план");
  auto top = propfind_list(*c_, "/");
  ASSERT_TRUE(top) << top.error();
  ASSERT_EQ(top->size(), 1u);
  auto inner = propfind_list(*c_, (*top)[0].path);
  ASSERT_TRUE(inner) << inner.error();
  ASSERT_EQ(inner->size(), 1u);
  auto got = get_remote_text(*c_, (*inner)[0].path);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got.value(), "план");
}

// Which servers evaluate an upload's preconditions and name the stored
// version in the answer: the sync engine's safeguards rest on these.
TEST_P(RealServer, UploadPreconditionsAndTheAnswersTag) {
  const DavKind kind = GetParam().kind;
  const bool evaluates = kind == DavKind::apache || kind == DavKind::lighttpd;
  const bool names_version = kind == DavKind::rclone || kind == DavKind::lighttpd;
  auto first = put_with_parents(*c_, "/p.txt", "one", PutCondition{std::nullopt, true});
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->precondition_failed);
  EXPECT_EQ(first->etag.has_value(), names_version);
  auto stat = propfind_stat(*c_, "/p.txt");
  ASSERT_TRUE(stat && stat->has_value());
  EXPECT_EQ((*stat)->size, 3u);
  if (first->etag) {
    EXPECT_EQ(first->etag, (*stat)->etag);
  }

  for (const PutCondition& stale : {PutCondition{std::nullopt, true}, PutCondition{"\"stale\"", false}}) {
    auto put = put_with_parents(*c_, "/p.txt", "other", stale);
    ASSERT_TRUE(put) << put.error();
    EXPECT_EQ(put->precondition_failed, evaluates);
    if (evaluates) {
      EXPECT_TRUE(put->refusal.starts_with("HTTP 412: ")) << put->refusal;
      EXPECT_EQ(server_->read_file("p.txt"), "one");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServer,
                         ::testing::Values(ServerCase{DavKind::rclone, "/"}, ServerCase{DavKind::rclone, "/dav/"},
                                           ServerCase{DavKind::apache, "/"}, ServerCase{DavKind::apache, "/dav/"},
                                           ServerCase{DavKind::nginx, "/"}, ServerCase{DavKind::nginx, "/dav/"},
                                           ServerCase{DavKind::lighttpd, "/"}, ServerCase{DavKind::lighttpd, "/dav/"}),
                         [](const auto& info) {
                           return std::string(test::dav_kind_name(info.param.kind)) +
                                  (std::string(info.param.mount) == "/" ? "_root" : "_mounted");
                         });

TEST(WebDavHttps, SelfSignedCertificateOnlyWhenAllowed) {
  auto server = DavServer::start(DavKind::rclone, {.https = true});
  const std::string base = server->url();
  WebDavClient strict = client({base, server->user(), server->password()}, false);
  auto refused = propfind_list(strict, "/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "PROPFIND failed: error sending request for url (" + base + ")");
  auto put = put_with_parents(strict, "/x.txt", "x");
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().substr(0, 34), "PUT failed: error sending request ");

  WebDavClient lax = client({base, server->user(), server->password()}, true);
  ASSERT_TRUE(put_with_parents(lax, "/x.txt", "x"));
  auto list = propfind_list(lax, "/");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 1u);
}

// --- the fault server ---------------------------------------------------------

std::string ms(const std::string& responses) {
  return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}
std::string resp(const std::string& href, const std::string& props = "") {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
         "</D:prop></D:propstat></D:response>";
}

TEST(WebDavFaults, TimeoutsResetsAndBrokenBodies) {
  FaultServer server([](const HttpRequest& r) {
    FaultReply reply = test::text_reply(200, "hello body");
    if (r.target == "/stall-head.txt") {
      reply.fault = FaultReply::Fault::stall_before_head;
      reply.stall = 5s;
    } else if (r.target == "/stall-body.txt") {
      reply.fault = FaultReply::Fault::stall_in_body;
      reply.stall = 5s;
    } else if (r.target == "/reset.txt") {
      reply.fault = FaultReply::Fault::reset_before_head;
    } else if (r.target == "/cut.txt") {
      reply.fault = FaultReply::Fault::cut_body;
    }
    return reply;
  });
  const std::string base = server.origin() + "/";
  WebDavClient c = client({base, "u", "p"}, false, 1s);
  const std::pair<const char*, std::string> cases[] = {
      {"/stall-head.txt", "GET failed: error sending request for url (" + server.origin() + "/stall-head.txt)"},
      {"/stall-body.txt", "read response: error decoding response body"},
      {"/reset.txt", "GET failed: error sending request for url (" + server.origin() + "/reset.txt)"},
      {"/cut.txt", "read response: error decoding response body"},
  };
  for (auto& [path, error] : cases) {
    auto r = get_remote_text(c, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), error);
  }
  // The client recovers after each fault.
  auto ok = get_remote_text(c, "/fine.txt");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok.value(), "hello body");
  // A listing whose body stalls is a read failure too.
  auto list = propfind_list(c, "/stall-body.txt");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "read response: error decoding response body");
}

TEST(WebDavFaults, StatusErrorsCarryTheBody) {
  FaultServer server([](const HttpRequest& r) {
    if (r.method == "GET") return test::text_reply(503, "busy, try later");
    if (r.method == "PUT") return test::text_reply(500, "disk full");
    if (r.method == "DELETE") {
      FaultReply reply = test::text_reply(403, "partial");
      reply.fault = FaultReply::Fault::cut_body;
      return reply;
    }
    return test::text_reply(500, "<html>server error</html>");
  });
  const std::string base = server.origin();
  WebDavClient c = client({base, "u", "p"}, false, 2s);
  EXPECT_EQ(get_remote_text(c, "/a.txt").error(), "HTTP 503: busy, try later");
  EXPECT_EQ(put_with_parents(c, "/a.txt", "x").error(), "HTTP 500: disk full");
  EXPECT_EQ(delete_remote(c, "/a.txt").error(), "HTTP 403: ");  // the body could not be read
  EXPECT_EQ(propfind_list(c, "/").error(), "HTTP 500");
  auto stat = propfind_stat(c, "/a.txt");
  ASSERT_TRUE(stat);
  EXPECT_FALSE(stat->has_value());
}

TEST(WebDavFaults, AListingThatIsNoMultistatusIsAnError) {
  std::string body;
  int status = 207;
  FaultServer server([&](const HttpRequest&) {
    FaultReply r = test::text_reply(status, body);
    return r;
  });
  WebDavClient c = client({server.origin(), "u", "p"}, false, 2s);
  for (std::string b : {std::string(""), std::string("<html><body>Login</body></html>"),
                        ms(resp("/a.txt")).substr(0, 90), test::nested_multistatus(100000)}) {
    body = b;
    for (int s : {200, 207}) {
      status = s;
      auto list = propfind_list(c, "/");
      ASSERT_FALSE(list) << b.substr(0, 100);
      EXPECT_EQ(list.error(), "read response: not a complete WebDAV multistatus document");
    }
  }
  body = ms("");
  auto empty = propfind_list(c, "/");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(WebDavFaults, HrefsResolveAgainstTheRequestAndStayOnTheServer) {
  FaultServer other([](const HttpRequest&) { return test::text_reply(200, "stolen"); });
  std::string listing;
  FaultServer server([&](const HttpRequest&) { return test::multistatus_reply(listing); });
  const std::string o = server.origin();
  listing = ms(resp(o + "/dav/sub/") + resp("/dav/sub/abs.txt") + resp("rel%20name.txt") +
               resp(o + "/dav/sub/full.txt") + resp(other.origin() + "/dav/sub/evil.txt") +
               resp("https://127.0.0.1:" + std::to_string(server.port()) + "/dav/sub/scheme.txt") +
               resp("//127.0.0.1:" + std::to_string(other.port()) + "/dav/sub/evil2.txt") +
               resp("/elsewhere/out.txt") + resp("/dav/sub") + resp("/dav/sub/Inner/", "<D:resourcetype><D:collection/></D:resourcetype>"));
  WebDavClient c = client({o + "/dav/", "u", "p"}, false, 2s);
  auto list = propfind_list(c, "/sub/");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> paths;
  for (auto& e : *list) paths.push_back(e.name + " " + e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Inner /sub/Inner/", "abs.txt /sub/abs.txt", "full.txt /sub/full.txt",
                                             "out.txt " + o + "/elsewhere/out.txt",
                                             "rel%20name.txt /sub/rel%20name.txt"}));

  // A request to another origin is refused before anything is sent.
  WebDavClient s = client({o + "/dav/", "u", "secret-pw"}, false, 2s);
  auto stolen = get_remote_text(s, other.origin() + "/x.txt");
  ASSERT_FALSE(stolen);
  EXPECT_EQ(stolen.error(),
            "GET failed: request to another server refused for url (" + other.origin() + "/x.txt)");
  EXPECT_FALSE(put_with_parents(s, other.origin() + "/a/x.txt", "data"));
  EXPECT_FALSE(delete_remote(s, other.origin() + "/x.txt"));
  EXPECT_FALSE(propfind_stat(s, other.origin() + "/x.txt"));
  WebDavClient bare = client({"http://127.0.0.1", "u", "secret-pw"}, false, 2s);
  EXPECT_FALSE(mkcol_remote(bare, ":" + std::to_string(other.port()) + "/x"));
  EXPECT_TRUE(other.requests().empty());
}

TEST(WebDavFaults, BaseUrlPathsMatchHrefsWhateverTheirEncoding) {
  // The base URL's own path typed plainly or escaped in either letter case,
  // hrefs escaped another way: the same folder, and every path reaches its file.
  std::string listing;
  FaultServer server([&](const HttpRequest& r) {
    return r.method == "PROPFIND" ? test::multistatus_reply(listing) : test::text_reply(200, r.target);
  });
  const std::string o = server.origin();
  listing = ms(resp("/Мой%20dav/") + resp("/%d0%9c%d0%be%d0%b9 dav/a b.txt") + resp(o + "/Мой dav/sub/") +
               resp("/мой dav/x.txt"));  // paths are case-sensitive: another folder
  for (const std::string& base :
       {o + "/Мой dav/", o + "/%D0%9C%D0%BE%D0%B9%20dav", o + "/%d0%9c%d0%be%d0%b9%20dav/"}) {
    SCOPED_TRACE(base);
    WebDavClient c = client({base, "u", "p"}, false, 2s);
    auto list = propfind_list(c, "/");
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> got;
    for (auto& e : *list) {
      auto text = get_remote_text(c, e.path);
      got.push_back(e.path + " -> " + (text ? text.value() : text.error()));
    }
    const std::string mine =
        base.find("%d0") != std::string::npos ? "/%d0%9c%d0%be%d0%b9%20dav" : "/%D0%9C%D0%BE%D0%B9%20dav";
    const std::string other = "/%D0%BC%D0%BE%D0%B9%20dav/x.txt";
    EXPECT_EQ(got, (std::vector<std::string>{"/a%20b.txt -> " + mine + "/a%20b.txt", "/sub/ -> " + mine + "/sub/",
                                             o + other + " -> " + other}));
  }
}

TEST(WebDavFaults, AListingWhollyOnAnotherServerIsAnError) {
  // A server behind a proxy that names itself by another scheme or host:
  // taken as an empty folder, every synced local copy would go.
  std::string listing;
  FaultServer server([&](const HttpRequest&) { return test::multistatus_reply(listing); });
  const std::string o = server.origin(), elsewhere = "https://127.0.0.1:" + std::to_string(server.port());
  WebDavClient c = client({o + "/dav/", "u", "p"}, false, 2s);
  for (const std::string& self : {elsewhere + "/dav/", o + "/dav/", std::string("/dav/")}) {
    listing = ms(resp(self) + resp(elsewhere + "/dav/a.txt") + resp(elsewhere + "/dav/b.txt"));
    auto list = propfind_list(c, "/");
    ASSERT_FALSE(list) << self;
    EXPECT_EQ(list.error(), "read response: every entry of the listing is on another server (" + elsewhere + ")");
  }
  listing = ms(resp(o + "/dav/"));
  auto empty = propfind_list(c, "/");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(WebDavFaults, RedirectsAreFollowedOnlyOnTheirOrigin) {
  FaultServer other([](const HttpRequest& r) {
    return r.method == "PROPFIND" ? test::multistatus_reply(ms("")) : test::text_reply(201, "elsewhere");
  });
  const std::string away = other.origin() + "/landed.txt";
  FaultServer server([&](const HttpRequest& r) {
    const std::string& t = r.target;
    if (t == "/moved.txt") return test::redirect_reply(301, "/here.txt");
    if (t == "/loop.txt") return test::redirect_reply(302, "/loop.txt");
    if (t == "/put-here.txt" && r.method == "PUT") return test::redirect_reply(307, "put-there.txt");
    if (t == "/away.txt") return test::redirect_reply(302, away);
    if (t == "/user.txt") return test::redirect_reply(307, "http://me:pw@127.0.0.1:" + std::to_string(other.port()) + "/u.txt");
    if (t == "/tls.txt") return test::redirect_reply(301, "https://127.0.0.1:" + std::to_string(server.port()) + "/tls.txt");
    if (t == "/bad.txt") return test::redirect_reply(302, "http://[bad/x");
    if (t == "/ftp.txt") return test::redirect_reply(302, "ftp://127.0.0.1/x");
    return test::text_reply(200, "here");
  });
  const std::string base = server.origin();
  WebDavClient c = client({base, "u", "secret-pw"}, false, 2s);
  WebDavClient plain = client({base, "u", "p"}, false, 2s);
  EXPECT_EQ(get_remote_text(c, "/moved.txt").value(), "here");
  // A redirected upload sends its body again (the upload rewinds), on the same connection.
  ASSERT_TRUE(put_with_parents(c, "/put-here.txt", "payload"));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[3].method + " " + reqs[3].target + " " + reqs[3].body, "PUT /put-there.txt payload");
  for (auto& r : reqs) EXPECT_EQ(r.header("Authorization"), "Basic dTpzZWNyZXQtcHc=") << r.target;
  EXPECT_EQ(server.connections(), 1);

  // Elsewhere: nothing is sent there, and the error names where it pointed
  // (without the user information written into the address).
  auto refused = [&](const std::string& prefix, const std::string& target, const std::string& to) {
    return prefix + "redirect to another server refused for url (" + base + target + "): it points to " + to;
  };
  EXPECT_EQ(get_remote_text(c, "/away.txt").error(), refused("GET failed: ", "/away.txt", away));
  EXPECT_EQ(put_with_parents(c, "/away.txt", "the file's text").error(),
            refused("PUT failed: ", "/away.txt", away));
  EXPECT_EQ(propfind_list(c, "/away.txt").error(),
            refused("PROPFIND failed: ", "/away.txt", away));
  EXPECT_EQ(propfind_stat(c, "/away.txt").error(),
            refused("PROPFIND failed: ", "/away.txt", away));
  EXPECT_EQ(delete_remote(c, "/user.txt").error(),
            refused("DELETE failed: ", "/user.txt", other.origin() + "/u.txt"));
  EXPECT_EQ(get_remote_text(plain, "/tls.txt").error(),
            refused("GET failed: ", "/tls.txt", "https://127.0.0.1:" + std::to_string(server.port()) + "/tls.txt"));
  EXPECT_TRUE(other.requests().empty());

  EXPECT_EQ(get_remote_text(plain, "/loop.txt").error(),
            "GET failed: error following redirect for url (" + base + "/loop.txt)");
  EXPECT_EQ(server.requests().size() - reqs.size(), 6u + 11u);  // six refused, then the loop's first and ten more
  for (const char* target : {"/ftp.txt", "/bad.txt"})
    EXPECT_EQ(get_remote_text(plain, target).error(),
              "GET failed: error following redirect for url (" + base + target + ")");
}

TEST(WebDavFaults, ListingRedirectedOnItsOriginResolvesAgainstTheAnswer) {
  // The server moved the folder: relative hrefs name files of the new place.
  FaultServer server([](const HttpRequest& r) {
    if (r.target == "/old/") return test::redirect_reply(308, "/new/");
    if (r.method == "PROPFIND") return test::multistatus_reply(ms(resp("./") + resp("a.txt") + resp("/new/b.txt")));
    return test::text_reply(200, "text at " + r.target);
  });
  WebDavClient c = client({server.origin(), "u", "p"}, false, 2s);
  auto list = propfind_list(c, "/old/");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> got;
  for (auto& e : *list) got.push_back(e.path + " " + get_remote_text(c, e.path).value());
  EXPECT_EQ(got, (std::vector<std::string>{"/new/a.txt text at /new/a.txt", "/new/b.txt text at /new/b.txt"}));
}

TEST(WebDavFaults, BodiesPastTheirLimitAreRefused) {
  FaultServer server([](const HttpRequest& r) {
    FaultReply reply = test::text_reply(r.method == "PUT" ? 500 : 207, "");
    reply.fault = FaultReply::Fault::endless_body;
    if (r.target.ends_with("announced")) reply.headers.emplace_back("Content-Length", "1099511627776");
    if (r.target.ends_with("small")) {
      reply.fault = FaultReply::Fault::none;
      reply.body = std::string(100000, 'y');
    }
    return reply;
  });
  const std::string base = server.origin();
  WebDavClient c = client({base, "u", "p"}, false, 20s);
  for (const char* suffix : {"/endless", "/announced"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(get_remote_text(c, suffix).error(), "read response: the answer is larger than 64 MiB");
    EXPECT_EQ(propfind_list(c, suffix).error(), "read response: the answer is larger than 16 MiB");
    EXPECT_EQ(propfind_stat(c, suffix).error(), "read response: the answer is larger than 16 MiB");
    // An error text past its limit cannot be read: the status alone.
    EXPECT_EQ(put_with_parents(c, suffix, "x").error(), "HTTP 500: ");
  }
  EXPECT_EQ(get_remote_text(c, "/small").value().size(), 100000u);
}

TEST(WebDavFaults, RequestShapes) {
  bool reset_done = false;
  FaultServer server([&](const HttpRequest& r) {
    if (r.method == "MKCOL") {
      if (r.target == "/dav/a" && !reset_done) {
        reset_done = true;
        FaultReply reset;
        reset.fault = FaultReply::Fault::reset_before_head;
        return reset;
      }
      return test::text_reply(405, "exists");
    }
    if (r.method == "PROPFIND")
      return test::multistatus_reply(ms(resp("/dav/x.txt", "<D:getetag>\"e1\"</D:getetag>")));
    return test::text_reply(201, "");
  });
  const std::string base = server.origin() + "/dav/";
  WebDavClient c = client({base, "", ""}, false, 2s);
  ASSERT_TRUE(put_with_parents(c, "/a/b/c.txt", ""));
  ASSERT_TRUE(put_with_parents(c, "a\\b\\c 2.txt", "два"));
  for (const char* p : {"c.txt", "/c.txt", "./c.txt"}) ASSERT_TRUE(put_with_parents(c, p, "x"));
  ASSERT_TRUE(put_with_parents(c, server.origin() + "/dav/full/f.txt", "x"));
  ASSERT_TRUE(mkcol_remote(c, "x"));
  auto stat = propfind_stat(c, "/x.txt");
  ASSERT_TRUE(stat);
  EXPECT_EQ(*stat, (RemoteStat{"\"e1\"", std::nullopt}));
  ASSERT_TRUE(propfind_list(c, "/"));
  ASSERT_TRUE(delete_remote(c, "/c.txt"));

  std::vector<std::string> seen;
  for (const HttpRequest& r : server.requests()) {
    seen.push_back(r.method + " " + r.target);
    EXPECT_EQ(r.header("Authorization"), "Basic Og==");  // empty user and password
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_FALSE(r.has_header("User-Agent"));
    EXPECT_FALSE(r.has_header("Content-Type"));
    EXPECT_FALSE(r.has_header("Accept-Encoding"));
    EXPECT_FALSE(r.has_header("Expect"));
    if (r.method == "PROPFIND") {
      EXPECT_EQ(r.header("Depth"), r.target == "/dav/x.txt" ? "0" : "1");
    } else {
      EXPECT_FALSE(r.has_header("Depth")) << r.method;
    }
    if (r.method == "PUT") {
      EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "MKCOL /dav/a", "MKCOL /dav/a/b", "PUT /dav/a/b/c.txt",
                      "MKCOL /dav/a", "MKCOL /dav/a/b", "PUT /dav/a/b/c%202.txt",
                      "PUT /dav/c.txt", "PUT /dav/c.txt", "PUT /dav/c.txt",
                      "MKCOL /dav/full", "PUT /dav/full/f.txt",
                      "MKCOL /davx", "PROPFIND /dav/x.txt", "PROPFIND /dav/", "DELETE /dav/c.txt"}));
  auto reqs = server.requests();
  EXPECT_EQ(reqs[2].body, "");
  EXPECT_EQ(reqs[5].body, "два");
  EXPECT_EQ(reqs[2].header("Content-Length"), "0");
}

TEST(WebDavFaults, BodiesAreRepairedNotReencoded) {
  FaultServer server([](const HttpRequest& r) {
    FaultReply reply = test::text_reply(200, r.target == "/bom.txt" ? "\xEF\xBB\xBFtext" : "a\xFF\xFE" "b\xE2\x82");
    reply.headers = {{"Content-Type", "text/plain; charset=windows-1251"}};
    return reply;
  });
  WebDavClient c = client({server.origin(), "u", "p"}, false, 2s);
  EXPECT_EQ(get_remote_text(c, "/bad.txt").value(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(get_remote_text(c, "/bom.txt").value(), "\xEF\xBB\xBFtext");
  EXPECT_EQ(server.connections(), 1);  // one connection serves the run
}

TEST(WebDavFaults, UnusableUrlsAndHiddenPasswords) {
  WebDavClient no_host = client({"https://", "u", "p"}, false, 2s);
  EXPECT_EQ(get_remote_text(no_host, "/x").error(), "GET failed: builder error");
  WebDavClient bad_host = client({"http://[::1", "u", "p"}, false, 2s);
  EXPECT_EQ(propfind_list(bad_host, "/").error(), "PROPFIND failed: builder error");
  WebDavClient ftp = client({"ftp://127.0.0.1/", "u", "p"}, false, 2s);
  EXPECT_EQ(delete_remote(ftp, "/x").error(), "DELETE failed: builder error");

  // Credentials written into the URL never reach an error text.
  int port = test::free_loopback_port();
  WebDavClient c = client({"http://me:url-secret@127.0.0.1:" + std::to_string(port) + "/", "u", "p"}, false, 2s);
  auto r = get_remote_text(c, "/x.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "GET failed: error sending request for url (http://127.0.0.1:" + std::to_string(port) +
                           "/x.txt)");
}

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WebDavFaults, UpperCaseHttpProxyIsUsedAndNoProxyHonoured) {
  FaultServer proxy([](const HttpRequest&) { return test::text_reply(200, "via proxy"); });
  FaultServer direct([](const HttpRequest&) { return test::text_reply(200, "direct"); });
  ScopedEnv upper("HTTP_PROXY", proxy.origin().c_str()), lower("http_proxy", nullptr);
  WebDavClient c = client({direct.origin() + "/dav/", "u", "p"}, false, 2s);
  {
    ScopedEnv a("NO_PROXY", nullptr), b("no_proxy", nullptr);
    auto r = get_remote_text(c, "/x.txt");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, direct.origin() + "/dav/x.txt");
  }
  {
    ScopedEnv a("NO_PROXY", "127.0.0.1"), b("no_proxy", nullptr);
    auto r = get_remote_text(c, "/x.txt");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), "direct");
  }
}

TEST(WebDavFaults, ProxyTunnelAnswerIsNotTheServersAnswer) {
  // The proxy accepts the tunnel, then nothing answers through it: the
  // requests got no answer, whatever the proxy's own 200 said.
  FaultServer proxy([](const HttpRequest&) { return test::text_reply(200, ""); });
  ScopedEnv a("HTTPS_PROXY", proxy.origin().c_str()), b("https_proxy", nullptr), c("ALL_PROXY", nullptr),
      d("all_proxy", nullptr), e("NO_PROXY", nullptr), f("no_proxy", nullptr);
  const std::string base = "https://127.0.0.1:9/dav/";
  WebDavClient tunnel = client({base, "u", "p"}, false, 1s);
  EXPECT_EQ(put_with_parents(tunnel, "/x.txt", "data").error(),
            "PUT failed: error sending request for url (https://127.0.0.1:9/dav/x.txt)");
  EXPECT_EQ(get_remote_text(tunnel, "/x.txt").error(),
            "GET failed: error sending request for url (https://127.0.0.1:9/dav/x.txt)");
  ASSERT_FALSE(proxy.requests().empty());
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_FALSE(proxy.requests()[0].has_header("Authorization"));  // the password is for the server alone
}

}  // namespace
}  // namespace orv
