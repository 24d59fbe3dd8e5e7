// File operations of the synchronisation engine on the local folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orv::sync {

// The name start of the temporary files written beside their target; the
// prefix is followed by kTempRandomLength random letters and digits.
inline constexpr const char* kTempPrefix = ".orv-sync-";
inline constexpr std::size_t kTempRandomLength = 12;

// True when `name` has exactly the form of our temporaries, so a user's own
// file that merely starts the same way is never taken for one.
bool is_sync_temp_name(std::string_view name);

enum class Install { replace, keep_existing };

// Writes `data` through a temporary file of ours beside the target, by the
// file layer's rules (files::replace_file), without flushing: the run
// flushes the folder once at its end. With keep_existing an existing entry
// at `path` is left alone and the call fails with EEXIST's text.
Status write_file_atomic(const std::string& path, const std::string& data, Install how);

// Writes `data` as a new file named `base` + ".txt" in `dir`, or, when such
// an entry exists, `base` + "-2.txt", "-3.txt" and so on, never replacing
// anything. Yields the file name used.
Result<std::string> write_new_file(const std::string& dir, const std::string& base, const std::string& data);

// Flushes the file system that holds `path` to disk.
void flush_file_system(const std::string& path);

}  // namespace orv::sync
