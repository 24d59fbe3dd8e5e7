// Shared set-up of the engine tests: one real WebDAV server per kind for
// the whole test program, a fresh server collection and a fresh
// application-data folder per test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "support/dav_servers.h"
#include "sync/engine.h"
#include "sync/state.h"
#include "webdav/client.h"

namespace orv::synctest {

namespace fs = std::filesystem;
using test::DavKind;
using test::DavServer;

inline test::DavServer& server_for(DavKind kind) {
  static std::map<DavKind, std::unique_ptr<DavServer>> servers;
  auto& s = servers[kind];
  if (!s) s = DavServer::start(kind);
  return *s;
}

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline void set_mtime(const std::string& path, time_t seconds) {
  timespec ts[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

inline bool all_empty(const SyncResult& r) {
  return r.pushed.empty() && r.pulled.empty() && r.conflicts.empty() && r.deleted.empty() && r.errors.empty();
}

// True when `text` is `head`, a stamp "YYYYMMDD-HHMMSS" and `tail`.
inline bool matches_stamp(const std::string& text, const std::string& head, const std::string& tail) {
  if (text.size() != head.size() + 15 + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    char c = text[head.size() + i];
    if (i == 8 ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

inline std::string describe(const SyncResult& r) { return sync_result_json(r); }

// Waits until the wall clock enters a new second, so a server change gets
// a modification time of its own (servers keep whole seconds).
inline void next_second() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::this_thread::sleep_until(floor<seconds>(now) + seconds(1) + milliseconds(20));
}

class SyncFixture {
 public:
  void set_up(DavKind kind) {
    server_ = &server_for(kind);
    static int counter = 0;
    collection_ = "case" + std::to_string(++counter);
    base_ = server_->url();
    server_client_ = client_for(base_);
    ASSERT_TRUE(server_client_);
    ASSERT_TRUE(mkcol_remote(*server_client_, "/" + collection_ + "/"));
    url_ = base_ + collection_ + "/";
    client_ = client_for(url_);
    ASSERT_TRUE(client_);
    app_ = std::make_unique<test::TempDir>();
    local_ = app_->path() + "/notes-sync";
    request_.target = webdav_target(url_, user(), password());
    request_.remote_dir = "/";
    request_.local_dir = local_;
  }

  // A client of the server's account on `url`; null when none could be built.
  std::unique_ptr<WebDavClient> client_for(const std::string& url) const {
    auto c = build_webdav_client(webdav_target(url, user(), password()), false);
    EXPECT_TRUE(c) << c.error();
    return c ? std::make_unique<WebDavClient>(std::move(c).value()) : nullptr;
  }

  DavKind kind() const { return server_->kind(); }
  const std::string& user() const { return server_->user(); }
  const std::string& password() const { return server_->password(); }
  std::string state_path() const { return app_->path() + "/sync-state.json"; }
  std::string local_path(const std::string& name) const { return local_ + "/" + name; }

  SyncResult sync() { return sync_with(request_); }
  SyncResult sync_with(const SyncRequest& rq) {
    auto r = run_sync(rq, app_->path());
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : SyncResult{};
  }
  // A run with its standard-error output.
  SyncResult sync_logged(std::string& log) {
    testing::internal::CaptureStderr();
    SyncResult r = sync();
    log = testing::internal::GetCapturedStderr();
    return r;
  }

  // Server files change only through WebDAV (rclone caches its listings).
  // `path` is the request path below the collection, percent-encoded.
  void put_remote(const std::string& path, const std::string& text) {
    auto r = put_with_parents(*client_, "/" + path, text);
    ASSERT_TRUE(r) << r.error();
  }
  void delete_remote_file(const std::string& path) {
    auto r = delete_remote(*client_, "/" + path);
    ASSERT_TRUE(r) << r.error();
  }
  void mkcol(const std::string& path) { mkcol_remote(*server_client_, "/" + collection_ + "/" + path + "/"); }
  // Reads the server's copy on disk; `name` is the decoded file name.
  std::string remote_text(const std::string& name) const { return server_->read_file(collection_ + "/" + name); }
  bool remote_exists(const std::string& name) const { return server_->exists(collection_ + "/" + name); }
  std::vector<std::string> remote_names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(server_->data_dir() + "/" + collection_)) out.push_back(e.path().filename());
    return sorted(out);
  }

  void write_local(const std::string& name, const std::string& text, time_t mtime = 0) {
    fs::create_directories(local_);
    spit(local_path(name), text);
    if (mtime) set_mtime(local_path(name), mtime);
  }
  std::string local_text(const std::string& name) const { return slurp(local_path(name)); }
  bool local_exists(const std::string& name) const { return fs::exists(local_path(name)); }
  std::vector<std::string> local_names() const {
    std::vector<std::string> out;
    if (fs::exists(local_))
      for (auto& e : fs::directory_iterator(local_)) out.push_back(e.path().filename());
    return sorted(out);
  }
  std::vector<std::string> conflict_copies(const std::string& stem) const {
    std::vector<std::string> out;
    for (auto& n : local_names())
      if (n.starts_with(stem + ".conflict-")) out.push_back(n);
    return out;
  }

  SyncManifest state() const {
    auto m = parse_sync_manifest(slurp(state_path()));
    EXPECT_TRUE(m) << slurp(state_path());
    return m.value_or(SyncManifest{});
  }

  DavServer* server_ = nullptr;
  std::string collection_;
  std::unique_ptr<WebDavClient> server_client_;  // on base_
  std::unique_ptr<WebDavClient> client_;         // on url_, the collection
  std::string base_;
  std::string url_;
  std::unique_ptr<test::TempDir> app_;
  std::string local_;
  SyncRequest request_;
};

inline std::string kind_name(const testing::TestParamInfo<DavKind>& info) { return test::dav_kind_name(info.param); }

}  // namespace orv::synctest
