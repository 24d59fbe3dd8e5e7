// The folder synchronisation engine: keeps the top-level .txt files of one
// local folder in step with one folder of a WebDAV server.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sync/state.h"
#include "webdav/result.h"

namespace orv {

struct SyncRequest {
  std::string url;
  std::string username;
  std::string password;
  std::string remote_dir;
  std::string local_dir;
  bool allow_invalid_certs = false;
  // Limit per request (tests shorten it).
  std::chrono::milliseconds timeout{30000};
  // How long a run waits for another running copy of the program to finish
  // its run before it gives up.
  std::chrono::milliseconds lock_wait{60000};
};

// The name of the state file inside the application-data folder.
inline constexpr const char* kSyncStateFileName = "sync-state.json";
// The file a run holds locked, beside the state file.
inline constexpr const char* kSyncLockFileName = "sync.lock";

// One run. `app_data_dir` is nullopt when the folder cannot be determined.
// Fails (with the message the command rejects with) only when the run
// cannot start; everything else is reported in the result. Runs take turns:
// within one process a call waits until the previous run has finished;
// against another running copy it waits up to `lock_wait`, then fails.
Result<SyncResult> run_sync(const SyncRequest& request, const std::optional<std::string>& app_data_dir);

}  // namespace orv
