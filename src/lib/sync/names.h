// Small pure helpers of the synchronisation engine: file names, times and
// entity tags.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/state.h"

namespace orv {

// A server file's `name` made into a local file name: percent-decoded,
// read as UTF-8 (invalid sequences become U+FFFD), then sanitised.
std::string local_name_from_remote(const std::string& remote_name);

// Replaces control characters and " * / : < > ? \ | by "_".
std::string sanitize_file_name(const std::string& text);

// True when the name contains ".conflict-".
bool is_conflict_name(const std::string& name);

// The current UTC time as "YYYYMMDD-HHMMSS" (1970-01-01 for earlier clocks).
std::string conflict_timestamp();
// The same for a given instant.
std::string conflict_timestamp(std::chrono::system_clock::time_point when);

// Modification time of the file (symbolic links followed) in milliseconds
// since 1970; 0 when it cannot be read or lies before 1970.
std::uint64_t file_mtime_ms(const std::string& path);
// The same, nullopt when it cannot be read.
std::optional<std::uint64_t> read_mtime_ms(const std::string& path);
// A time stamp of the file system in milliseconds since 1970 (0 before it).
std::uint64_t mtime_ms_of(const struct timespec& t);

// The keys of the state map that are in neither set.
std::vector<std::string> keys_missing_from_both(const std::unordered_map<std::string, StoredState>& files,
                                                const std::unordered_set<std::string>& remote_names,
                                                const std::unordered_set<std::string>& local_names);

// Helpers of the engine's own (nested to keep clear of other folders' names).
namespace sync {

// The name with every trailing ".txt" (exact case) removed.
std::string conflict_stem(const std::string& name);

// How the names that follow a taken conflict-copy name are numbered: `mark`
// and `first` for the second name, counting up, `tries` names in all.
struct CopyNumbering {
  char mark;
  unsigned first;
  unsigned tries;
};
// The engine's copies in the mirror folder: "-2", "-3" ... "-9999".
inline constexpr CopyNumbering kEngineCopies{'-', 2, 9999};
// The copies the page keeps beside a file (keep_copy_beside): ".1" ... ".99".
inline constexpr CopyNumbering kPageCopies{'.', 1, 100};

// The name of a conflict copy of the file `name` made at `stamp`:
// conflict_stem(name), ".conflict-", the stamp, then for the `taken`-th
// name after the first (0: the first, unmarked) the numbering's mark and
// number, and ".txt".
std::string conflict_copy_name(const std::string& name, const std::string& stamp, unsigned taken,
                               CopyNumbering numbering);

// Entity tags compared weakly: a leading "W/" on either side is ignored.
bool etags_match(std::string_view a, std::string_view b);

}  // namespace sync
}  // namespace orv
