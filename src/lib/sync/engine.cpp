#include "sync/engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/files.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "sync/local_files.h"
#include "sync/names.h"
#include "webdav/client.h"
#include "webdav/text.h"
#include "webdav/url.h"

namespace orv {
using namespace sync;
namespace {

// One run at a time per process: runs share the state file and the mirror
// folder.
std::mutex g_run_mutex;

// The same between running copies of the program: an exclusive lock on a
// file in the application-data folder, held for the whole run.
class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

  // Takes the lock, waiting up to `wait` for another copy to finish.
  // Returns 0, an errno value, or EWOULDBLOCK when the wait ran out.
  int acquire(const std::string& path, std::chrono::milliseconds wait) {
    // Read access is all a lock needs; the file is made like the state file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return errno;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
      if (errno != EWOULDBLOCK && errno != EINTR) return errno;
      if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  int fd_ = -1;
};

void log_line(const std::string& line) {
  std::string text = "[sync] " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool ends_with_txt_ci(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 't';
}

std::optional<std::string> read_whole(const std::string& path) {
  auto r = files::read_text(path);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

// The server's text of a file, refused when it is not UTF-8: a repaired
// text written back would replace the bad bytes on both sides for good.
Result<std::string> fetch_text(WebDavClient& client, const std::string& path) {
  auto bytes = get_remote_bytes(client, path);
  if (bytes && !is_valid_utf8(bytes.value())) return fail("stream did not contain valid UTF-8");
  return bytes;
}

// What identifies one version of a server file.
struct Version {
  std::optional<std::string> etag;
  std::optional<std::uint64_t> mtime_ms;
  std::optional<std::uint64_t> size;
};

Version version_of(const WebDavEntry& e) { return {e.etag, e.mtime_ms, e.size}; }
Version version_of(const RemoteStat& s) { return {s.etag, s.mtime_ms, s.size}; }

// Whether `now` is another version than `before`: the tags decide where
// both have one; otherwise a different or unknown time, or a different size
// (a server without tags keeps whole seconds, so a write within the same
// second shows only in the size).
bool differs(const Version& before, const Version& now) {
  if (before.etag && now.etag) return !etags_match(*before.etag, *now.etag);
  if (!(before.mtime_ms && now.mtime_ms && *before.mtime_ms == *now.mtime_ms)) return true;
  return before.size && now.size && *before.size != *now.size;
}

// Whether a text holds record identifiers as the program writes them: an
// "id:" word of a task line or an "id=" item of a note's meta line. Without
// them and without a base, a merge could only join the two texts, so such a
// file gets a conflict copy instead.
bool holds_ids(std::string_view text) {
  for (std::size_t at = text.find("id"); at != std::string_view::npos; at = text.find("id", at + 2)) {
    const bool starts_word = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' ||
                             (at >= 2 && text.substr(at - 2, 2) == "[#");
    if (starts_word && at + 2 < text.size() && (text[at + 2] == ':' || text[at + 2] == '=')) return true;
  }
  return false;
}

bool remote_changed(const StoredState& st, const WebDavEntry& e) {
  return differs({st.remote_etag, st.remote_mtime_ms, st.remote_size}, version_of(e));
}

// A tag a precondition can name: If-Match compares strongly, so a weak tag
// would never match.
bool is_strong(const std::optional<std::string>& etag) { return etag && !etag->starts_with("W/"); }

bool local_changed(const StoredState& st, std::uint64_t local_time) {
  return !st.local_mtime_ms || *st.local_mtime_ms != local_time;
}

// The server folder as the state remembers it: the listing's request URL in
// the form the client sends it (no user information, the base URL's final
// "/" and the folder's leading and final "/" make no difference). Empty
// when the URL is unusable (such a run never reaches its save).
std::string folder_key(const std::string& base, const std::string& remote_dir) {
  auto url = parse_url(join_url(base, remote_dir));
  if (!url) return std::string();
  std::string key = url->request_form();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// The base URL as stored in the state file: without user information, so a
// password written into the URL never reaches the file.
std::string stored_base_url(const std::string& base) {
  auto url = parse_url(join_url(base, ""));
  return url ? url->request_form() : std::string();
}

bool same_folders(const SyncOrigin& a, const SyncOrigin& b) {
  return folder_key(a.base_url, a.remote_dir) == folder_key(b.base_url, b.remote_dir) && a.local_dir == b.local_dir;
}

StoredState recorded_from_listing(const WebDavEntry& e, const std::string& local_path) {
  StoredState st;
  st.remote_etag = e.etag;
  st.remote_mtime_ms = e.mtime_ms;
  st.remote_size = e.size;
  st.local_mtime_ms = file_mtime_ms(local_path);
  return st;
}

class Run {
 public:
  Run(const SyncRequest& rq, WebDavClient& client, SyncManifest& state, std::string merge_dir)
      : rq_(rq), client_(client), state_(state), merge_dir_(std::move(merge_dir)) {}

  SyncResult result;
  bool wrote_local = false;
  // The listing showed entity tags: a new file's upload may then demand
  // that none exists yet.
  bool server_gives_tags = false;

  std::string local_path(const std::string& name) const {
    std::string dir = rq_.local_dir;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
  }

  void pull(const std::string& key, const WebDavEntry& e, bool local_exists) {
    auto text = fetch_text(client_, e.path);
    if (!text) {
      result.errors.push_back("read " + key + ": " + text.error());
      return;
    }
    std::string path = local_path(key);
    // A file that the scan did not see is never replaced.
    auto written = write_file_atomic(path, text.value(), local_exists ? Install::replace : Install::keep_existing);
    if (!written) {
      result.errors.push_back("write " + key + ": " + written.error());
      return;
    }
    wrote_local = true;
    state_.files[key] = recorded_from_listing(e, path);
    keep_base(key, text.value());
    log_line("PULL " + key);
    result.pulled.push_back(key);
  }

  // A conflict of the decision table (first_contact false) or the first
  // meeting of a file present on both sides.
  void conflict(const std::string& key, const WebDavEntry& e, bool first_contact) {
    std::string stamp = first_contact ? std::string() : conflict_timestamp();
    auto text = fetch_text(client_, e.path);
    if (!text) {
      result.errors.push_back("read " + key + ": " + text.error());
      return;
    }
    std::string path = local_path(key);
    // Equal texts are in step whatever the times say (for instance after a
    // run that was stopped before it could save its state).
    auto local = read_whole(path);
    if (local.value_or(std::string()) == text.value()) {
      StoredState st = recorded_from_listing(e, path);
      // An unreadable local file only counts as the empty text: what it
      // holds has not reached the server.
      st.local_unsent = !local;
      state_.files[key] = st;
      if (local) keep_base(key, text.value());
      drop_merge(key);
      return;
    }
    // A file the page merges by record: the server's text is left for it,
    // the server's version is recorded as seen, and the local side stays
    // unsent, so the merged text is uploaded once the page has written it.
    if (local && rq_.merge_names.contains(key) && (has_base(key) || holds_ids(*local) || holds_ids(text.value())) &&
        leave_for_merge(key, text.value())) {
      StoredState st = recorded_from_listing(e, path);
      st.local_mtime_ms.reset();
      state_.files[key] = st;
      log_line("MERGE " + key);
      result.merge.push_back(key);
      return;
    }
    if (first_contact) stamp = conflict_timestamp();
    if (!keep_copy(key, text.value(), stamp)) return;
    StoredState st = recorded_from_listing(e, path);
    st.local_unsent = true;  // the local text has not reached the server
    state_.files[key] = st;
  }

  // A file the server no longer has, changed here: kept, and reported.
  void deleted_on_server(const std::string& name) {
    result.conflicts.push_back(name + ": удалён на сервере, но изменён локально");
    log_line("CONFLICT " + name + " deleted-on-server, changed-locally");
  }

  // Uploads a local file to `remote_path` and records it with the scan time.
  // `seen` is the listed entry of a file the state knows, nullptr for a new
  // one. The upload never replaces a version the run has not seen: the
  // server's file is checked right before the PUT, and the PUT carries a
  // precondition where the server gives tags; a change found either way goes
  // the way of a conflict.
  std::optional<std::string> push(const std::string& name, const std::string& remote_path, std::uint64_t local_time,
            const WebDavEntry* seen) {
    auto text = files::read_text(local_path(name));
    if (!text) {
      result.errors.push_back("read local " + name + ": " + text.error());
      return std::nullopt;
    }
    auto now = propfind_stat(client_, remote_path);
    if (!now) {
      result.errors.push_back("write " + name + ": " + now.error());
      return std::nullopt;
    }
    if (moved_on(name, remote_path, seen, now.value())) return std::nullopt;

    PutCondition condition;
    if (seen && is_strong(now.value()->etag)) condition.if_match = now.value()->etag;
    if (!seen) condition.if_none_match = server_gives_tags;
    auto put = put_with_parents(client_, remote_path, text.value(), condition);
    if (!put) {
      result.errors.push_back("write " + name + ": " + put.error());
      return std::nullopt;
    }
    if (put->precondition_failed) {
      auto again = propfind_stat(client_, remote_path);
      if (!again || !moved_on(name, remote_path, seen, again.value()))
        result.errors.push_back("write " + name + ": " + put->refusal);
      return std::nullopt;
    }

    StoredState st = confirmed_upload(remote_path, text.value(), put->etag);
    st.local_mtime_ms = local_time;
    state_.files[name] = st;
    log_line("PUSH " + name);
    result.pushed.push_back(name);
    return std::move(text).value();
  }

  // Handles a server file that is no longer the version `seen` (for a new
  // file: that exists at all) and says whether it did: a conflict with the
  // version found, or the note of a file deleted on the server.
  bool moved_on(const std::string& name, const std::string& remote_path, const WebDavEntry* seen,
                const std::optional<RemoteStat>& now) {
    if (seen && !now) {
      deleted_on_server(name);
      return true;
    }
    if (!now || (seen && !differs(version_of(*seen), version_of(*now)))) return false;
    WebDavEntry fresh = seen ? *seen : WebDavEntry{name, false, remote_path, 0, {}, {}, {}};
    fresh.etag = now->etag;
    fresh.mtime = std::nullopt;
    fresh.mtime_ms = now->mtime_ms;
    fresh.size = now->size;
    conflict(name, fresh, seen == nullptr);
    return true;
  }

  // What a run may record after its upload of `sent`: only a version known
  // to be this text. The PUT's answer names it when it carries a tag;
  // otherwise a read-back of the same size, or where the server tells
  // nothing, the text read back. Anything else means another client wrote
  // in between: the server's side stays unknown and the local text counts as
  // not yet in step, so the next run treats it as changed on both sides.
  StoredState confirmed_upload(const std::string& remote_path, const std::string& sent,
                               const std::optional<std::string>& put_tag) {
    StoredState st;
    auto back = propfind_stat(client_, remote_path);
    bool ours;
    if (back && back.value()) {
      const RemoteStat& r = *back.value();
      ours = put_tag && r.etag ? etags_match(*put_tag, *r.etag) : r.size == sent.size();
      if (ours) {
        st.remote_etag = r.etag ? r.etag : put_tag;
        st.remote_mtime_ms = r.mtime_ms;
        st.remote_size = r.size;
      }
    } else if (put_tag) {
      ours = true;
      st.remote_etag = put_tag;
      st.remote_size = sent.size();
    } else {
      auto text = fetch_text(client_, remote_path);
      ours = text && text.value() == sent;
    }
    st.local_unsent = !ours;
    return st;
  }

  // Uploads a local file, keeping what it sent as the base of its next merge.
  void send(const std::string& name, const std::string& remote_path, std::uint64_t local_time,
            const WebDavEntry* seen) {
    // The server's text still waits for the page's merge: the local text
    // alone would take the server's changes away.
    if (merge_waiting(name)) {
      if (rq_.merge_names.contains(name)) {
        result.merge.push_back(name);
        return;
      }
      // No longer open for a merge: the server's text becomes a conflict
      // copy, and the local text goes up.
      if (!copy_waiting(name)) return;
    }
    // The base is the text sent, not the file read again: an edit made
    // meanwhile has not reached the server. An upload not known to be the
    // server's version keeps the earlier base, so the next merge still sees
    // this side's edits as edits against whatever the other client wrote.
    auto sent = push(name, remote_path, local_time, seen);
    if (sent && !state_.files[name].local_unsent) keep_base(name, *sent);
  }

  void remote_pass(const std::unordered_map<std::string, WebDavEntry>& remote,
                   const std::unordered_map<std::string, std::uint64_t>& local) {
    for (const auto& [key, entry] : remote) {
      auto lt = local.find(key);
      bool is_local = lt != local.end();
      auto st = state_.files.find(key);
      if (st == state_.files.end()) {
        if (is_local)
          conflict(key, entry, true);
        else
          pull(key, entry, false);
        continue;
      }
      if (!is_local) {
        pull(key, entry, false);
        continue;
      }
      bool rc = remote_changed(st->second, entry);
      bool lc = local_changed(st->second, lt->second);
      if (rc && (lc || st->second.local_unsent))
        conflict(key, entry, false);
      else if (rc)
        pull(key, entry, true);
      else if (lc)
        send(key, entry.path, lt->second, &entry);
    }
  }

  void local_pass(const std::unordered_map<std::string, std::uint64_t>& local,
                  const std::unordered_set<std::string>& remote_names) {
    for (const auto& [name, time] : local) {
      if (remote_names.contains(name)) continue;
      auto st = state_.files.find(name);
      if (st != state_.files.end()) {
        std::string path = local_path(name);
        bool unchanged = st->second.local_mtime_ms && *st->second.local_mtime_ms == time && !st->second.local_unsent;
        // An edit made while the run was working keeps the file.
        if (unchanged) {
          auto now = read_mtime_ms(path);
          unchanged = !now || *now == time;
        }
        if (unchanged) {
          if (::unlink(path.c_str()) != 0) {
            result.errors.push_back("delete local " + name + ": " + os_error_text(errno));
          } else {
            state_.files.erase(st);
            result.deleted.push_back(name);
          }
        } else {
          deleted_on_server(name);
        }
        continue;
      }
      if (is_conflict_name(name)) continue;
      std::string dir = rq_.remote_dir;
      while (!dir.empty() && dir.back() == '/') dir.pop_back();
      send(name, dir + "/" + percent_encode_all(name), time, nullptr);
    }
  }

  // Whether the page has a text both sides last held to merge against.
  bool has_base(const std::string& key) const {
    struct stat st{};
    return !merge_dir_.empty() && ::stat((merge_dir_ + "/" + key + ".base").c_str(), &st) == 0;
  }

  // Whether the server's text of a file the page merges still waits for it.
  bool merge_waiting(const std::string& name) const {
    struct stat st{};
    return !merge_dir_.empty() && ::stat((merge_dir_ + "/" + name + ".server").c_str(), &st) == 0;
  }

 private:
  // The text both sides hold after a pull, an upload or a first contact
  // with equal texts, for the page's next merge of the file.
  void keep_base(const std::string& key, const std::string& text) {
    if (merge_dir_.empty() || !rq_.merge_names.contains(key)) return;
    if (!files::make_dirs(merge_dir_)) return;
    // Without its base the page still merges by identifier and stamp.
    (void)write_file_atomic(merge_dir_ + "/" + key + ".base", text, Install::replace);
  }

  bool leave_for_merge(const std::string& key, const std::string& text) {
    if (merge_dir_.empty()) return false;
    if (auto made = files::make_dirs(merge_dir_); !made) {
      result.errors.push_back("write " + key + ".server: " + made.error());
      return false;
    }
    if (auto written = write_file_atomic(merge_dir_ + "/" + key + ".server", text, Install::replace); !written) {
      result.errors.push_back("write " + key + ".server: " + written.error());
      return false;
    }
    return true;
  }

  // A server text left for a page that no longer merges the file, kept as
  // a conflict copy beside it (here and on the server).
  bool copy_waiting(const std::string& key) {
    const std::string side = merge_dir_ + "/" + key + ".server";
    auto text = read_whole(side);
    if (!text) {
      result.errors.push_back("read " + key + ".server");
      return false;
    }
    if (!keep_copy(key, *text, conflict_timestamp())) return false;
    ::unlink(side.c_str());
    return true;
  }

  // Keeps the server's text of a file as a conflict copy beside it, here
  // and on the server, and reports it; false when it could not be written.
  bool keep_copy(const std::string& key, const std::string& text, const std::string& stamp) {
    auto made = write_conflict_copy(rq_.local_dir + "/", key, stamp, kEngineCopies,
                                    atomic_write_options(Install::keep_existing), text);
    if (!made) {
      result.errors.push_back("write conflict " + conflict_copy_name(key, stamp, 0, kEngineCopies) + ": " +
                              made.error());
      return false;
    }
    wrote_local = true;
    result.conflicts.push_back(key + " (удалённая версия сохранена как " + made.value() + ")");
    log_line("CONFLICT " + key + " -> " + made.value());
    upload_copy(made.value(), text);
    return true;
  }

  // A server text left for a merge that is no longer needed.
  void drop_merge(const std::string& key) {
    if (!merge_dir_.empty()) ::unlink((merge_dir_ + "/" + key + ".server").c_str());
  }

  // The conflict copy goes beside the file on the server too, where the
  // remote-folder browser shows it (the listing never takes it back).
  void upload_copy(const std::string& copy, const std::string& text) {
    std::string dir = rq_.remote_dir;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    auto put = put_with_parents(client_, dir + "/" + percent_encode_all(copy), text);
    if (!put) result.errors.push_back("write " + copy + ": " + put.error());
  }

  const SyncRequest& rq_;
  WebDavClient& client_;
  SyncManifest& state_;
  std::string merge_dir_;
};

// The top-level .txt files of the folder with their times; the error
// number when the folder cannot be listed.
int scan_local(const std::string& dir, std::unordered_map<std::string, std::uint64_t>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno;
  const int dfd = ::dirfd(d);  // entries are looked up relative to the folder, not by whole paths
  int err = 0;
  for (;;) {
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) {
      err = errno;  // 0 at the end of the folder
      break;
    }
    const char* name = ent->d_name;
    std::size_t length = std::strlen(name);
    if (length < 4) continue;  // ".", ".." and names too short for ".txt"
    if (is_sync_temp_name(name)) {
      // A temporary left by a run that was stopped before its rename (only
      // a plain file: a folder or link of that name is not ours).
      struct stat lst{};
      if (::fstatat(dfd, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(lst.st_mode)) ::unlinkat(dfd, name, 0);
      continue;
    }
    std::string_view view(name, length);
    if (!ends_with_txt_ci(view) || !is_valid_utf8(view)) continue;
    struct stat st{};
    if (::fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    out.emplace(std::string(view), mtime_ms_of(st.st_mtim));
  }
  ::closedir(d);
  return err;
}

}  // namespace

// Adds the time since the last mark to one phase of the run's timings.
class PhaseClock {
 public:
  explicit PhaseClock(SyncTimings* timings) : timings_(timings), mark_(std::chrono::steady_clock::now()) {}
  void add(double SyncTimings::*phase) {
    if (!timings_) return;
    auto now = std::chrono::steady_clock::now();
    timings_->*phase += std::chrono::duration<double, std::milli>(now - mark_).count();
    mark_ = now;
  }

 private:
  SyncTimings* timings_;
  std::chrono::steady_clock::time_point mark_;
};

Result<SyncResult> run_sync(const SyncRequest& rq, const std::optional<std::string>& app_data_dir) {
  std::lock_guard<std::mutex> lock(g_run_mutex);
  PhaseClock clock(rq.timings);

  auto client = build_webdav_client(rq.target, rq.allow_invalid_certs, rq.timeout);
  if (!client) return fail(client.error());
  const std::string& base = client->target().base_url;

  if (auto made = files::make_dirs(rq.local_dir); !made) return fail("mkdir local dir: " + made.error());
  if (!app_data_dir) return fail("the application data folder could not be determined");
  std::string state_path = *app_data_dir + "/" + kSyncStateFileName;

  RunLock run_lock;
  const std::string lock_name = kSyncLockFileName;
  if (auto made = files::make_dirs(*app_data_dir); !made) return fail("lock " + lock_name + ": " + made.error());
  if (int err = run_lock.acquire(*app_data_dir + "/" + lock_name, rq.lock_wait)) {
    if (err == EWOULDBLOCK)
      return fail("another copy of the program is synchronising the same folder; try again when it has finished");
    return fail("lock " + lock_name + ": " + os_error_text(err));
  }

  clock.add(&SyncTimings::start);

  SyncOrigin origin{stored_base_url(base), rq.remote_dir, rq.local_dir};
  std::optional<SyncManifest> loaded = parse_sync_manifest(read_whole(state_path));
  SyncManifest state = loaded.value_or(SyncManifest{});
  // A state recorded for another server or folder pair says nothing about
  // this one: applying it by name could delete or overwrite local files.
  if (!state.origin || !same_folders(*state.origin, origin)) state.files.clear();
  state.origin = origin;
  clock.add(&SyncTimings::state_read);

  SyncResult result;
  auto listing = propfind_list(client.value(), rq.remote_dir);
  clock.add(&SyncTimings::listing);
  if (!listing) {
    result.errors.push_back("PROPFIND " + rq.remote_dir + ": " + listing.error());
    return result;
  }

  const bool server_gives_tags = std::any_of(listing.value().begin(), listing.value().end(),
                                             [](const WebDavEntry& e) { return e.etag.has_value(); });
  std::unordered_map<std::string, WebDavEntry> remote;
  for (auto& e : listing.value()) {
    if (e.is_dir || !ends_with_txt_ci(e.name)) continue;
    std::string key = local_name_from_remote(e.name);
    if (is_conflict_name(key)) continue;
    remote.insert_or_assign(std::move(key), std::move(e));
  }

  std::unordered_map<std::string, std::uint64_t> local;
  if (int err = scan_local(rq.local_dir, local)) {
    // Working on as if the folder were empty would pull over every file.
    result.errors.push_back("read local dir " + rq.local_dir + ": " + os_error_text(err));
    return result;
  }

  clock.add(&SyncTimings::local_scan);

  std::unordered_set<std::string> remote_names, local_names;
  for (const auto& [k, v] : remote) remote_names.insert(k);
  for (const auto& [k, v] : local) local_names.insert(k);

  Run run(rq, client.value(), state, *app_data_dir + "/" + kSyncMergeDirName);
  run.server_gives_tags = server_gives_tags;
  run.remote_pass(remote, local);
  run.local_pass(local, remote_names);

  for (const auto& k : keys_missing_from_both(state.files, remote_names, local_names)) state.files.erase(k);
  clock.add(&SyncTimings::passes);
  // Files written by this run reach the disk before the state that records them.
  if (run.wrote_local) flush_file_system(rq.local_dir);
  clock.add(&SyncTimings::flush);
  // A state identical to the file's needs no rewrite (and no flush to disk).
  if (!loaded || !(*loaded == state)) save_sync_manifest(state_path, state);
  clock.add(&SyncTimings::state_save);
  return std::move(run.result);
}

}  // namespace orv
