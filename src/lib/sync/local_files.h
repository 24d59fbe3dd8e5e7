// File operations of the synchronisation engine on the local folder.
#pragma once

#include <cstddef>
#include <string>

#include "webdav/result.h"

namespace orv::sync {

// The whole file as UTF-8 text; the error is the operating system's text,
// or "stream did not contain valid UTF-8".
Result<std::string> read_local_text(const std::string& path);

// The name start of the temporary files written beside their target; the
// prefix is followed by kTempRandomLength random letters and digits.
inline constexpr const char* kTempPrefix = ".orv-sync-";
inline constexpr std::size_t kTempRandomLength = 12;

// True when `name` has exactly the form of our temporaries, so a user's own
// file that merely starts the same way is never taken for one.
bool is_sync_temp_name(const std::string& name);

enum class Install { replace, keep_existing };

// Writes `data` to a temporary file in the target's folder and renames it
// into place, so readers see the old file or the whole new one. A symbolic
// link is followed (its target is replaced) and an existing file's mode is
// kept. With keep_existing an existing entry at `path` is left alone and
// the call fails with EEXIST. Returns 0 or an errno value.
int write_file_atomic(const std::string& path, const std::string& data, Install how);

// Writes `data` as a new file named `base` + ".txt" in `dir`, or, when such
// an entry exists, `base` + "-2.txt", "-3.txt" and so on, never replacing
// anything. On success sets `name` to the file name used. Returns 0 or an
// errno value.
int write_new_file(const std::string& dir, const std::string& base, const std::string& data, std::string& name);

// Creates the folder and its missing parents. Returns 0 or an errno value.
int make_dirs(const std::string& path);

// Flushes the file system that holds `path` to disk.
void flush_file_system(const std::string& path);

}  // namespace orv::sync
