// The folder synchronisation engine: keeps the top-level .txt files of one
// local folder in step with one folder of a WebDAV server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/result.h"
#include "sync/state.h"
#include "webdav/client.h"

namespace orv {

// Where the time of one run went, in milliseconds (for the benchmark).
struct SyncTimings {
  double start = 0;       // client, folders, lock
  double state_read = 0;  // reading and checking the state file
  double listing = 0;     // the folder's PROPFIND, read and parsed
  double local_scan = 0;
  double passes = 0;      // downloads, uploads, copies and deletions
  double flush = 0;       // flushing the written files to disk
  double state_save = 0;  // writing the state file (when it changed)
};

struct SyncRequest {
  WebDavTarget target;  // the server folder and account (see webdav_target)
  std::string remote_dir;
  std::string local_dir;
  bool allow_invalid_certs = false;
  // Limit per request (tests shorten it).
  std::chrono::milliseconds timeout{30000};
  // How long a run waits for another running copy of the program to finish
  // its run before it gives up.
  std::chrono::milliseconds lock_wait{60000};
  // Filled in when set.
  SyncTimings* timings = nullptr;
  // Files (local names) whose records the page merges: when both sides
  // changed one, the server's text is left for the page beside the state
  // (see kSyncMergeDirName) instead of in a conflict copy.
  std::unordered_set<std::string> merge_names;
};

// The name of the state file inside the application-data folder.
inline constexpr const char* kSyncStateFileName = "sync-state.json";
// The file a run holds locked, beside the state file.
inline constexpr const char* kSyncLockFileName = "sync.lock";
// The folder beside the state file where a run leaves, for each file the
// page merges, "<name>.base" (the text both sides last held) and, when both
// sides changed it, "<name>.server" (the server's text). The page merges the
// server's text into the local file and removes "<name>.server"; until then
// the local file is not uploaded, and the next upload sends the merged text.
inline constexpr const char* kSyncMergeDirName = "sync-merge";

// One run. `app_data_dir` is nullopt when the folder cannot be determined.
// Fails (with the message the command rejects with) only when the run
// cannot start; everything else is reported in the result. Runs take turns:
// within one process a call waits until the previous run has finished;
// against another running copy it waits up to `lock_wait`, then fails.
Result<SyncResult> run_sync(const SyncRequest& request, const std::optional<std::string>& app_data_dir);

}  // namespace orv
