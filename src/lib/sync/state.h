// The synchronisation state file (sync-state.json) and the outcome of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv {

// What the last run recorded for one mirrored file.
struct StoredState {
  std::optional<std::string> remote_etag;
  std::optional<std::uint64_t> remote_mtime_ms;
  std::optional<std::uint64_t> local_mtime_ms;
  // The server's size of the file as last seen; absent in state files of
  // older versions, which then compare times alone.
  std::optional<std::uint64_t> remote_size;
  // The local text may differ from the server's: it has not been uploaded
  // (set by a conflict copy) or the server did not confirm the upload (set by
  // a push whose follow-up query answered nothing); cleared by a pull, a
  // confirmed push or a listing that shows the same text. While it is set a
  // server change is another conflict, never a pull over the local file, and
  // the file's absence from the server never deletes it here.
  bool local_unsent = false;

  bool operator==(const StoredState&) const = default;
};

// The server folder and local folder a state belongs to.
struct SyncOrigin {
  std::string base_url;
  std::string remote_dir;
  std::string local_dir;

  bool operator==(const SyncOrigin&) const = default;
};

struct SyncManifest {
  std::unordered_map<std::string, StoredState> files;
  std::optional<SyncOrigin> origin;

  bool operator==(const SyncManifest&) const = default;
};

// Reads the state file's text strictly: any defect gives nullopt.
std::optional<SyncManifest> parse_sync_manifest(const std::string& text);
// nullopt when the read failed (no file, no access, not UTF-8).
std::optional<SyncManifest> parse_sync_manifest(const std::optional<std::string>& text);

// The state file's text: pretty-printed JSON, no line break at the end.
std::string sync_manifest_text(const SyncManifest& manifest);

// Writes the state to `state_path` through "<stem>.json.tmp" beside it,
// flushed to disk before the rename. Returns false on any failure (callers
// ignore it; the previous file stays in place).
bool save_sync_manifest(const std::string& state_path, const SyncManifest& manifest);

// The outcome of one run.
struct SyncResult {
  std::vector<std::string> pushed;
  std::vector<std::string> pulled;
  std::vector<std::string> conflicts;
  std::vector<std::string> deleted;
  std::vector<std::string> errors;
  // Files whose server text waits for the page's merge (see kSyncMergeDirName).
  std::vector<std::string> merge;
};

// {"pushed":[...],"pulled":[...],"conflicts":[...],"deleted":[...],"errors":[...]}, then "merge":[...]
// when it is not empty.
std::string sync_result_json(const SyncResult& result);

}  // namespace orv
