// File operations of the synchronisation engine on the local folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"
#include "sync/names.h"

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
// The file layer's options of those writes.
files::ReplaceOptions atomic_write_options(Install how);

// Writes `data` as a conflict copy of the file `name` made at `stamp` in the
// folder `prefix` names ("" or a path ending in "/"), under the first of
// the numbering's names (conflict_copy_name) that no entry holds, never
// replacing anything; each name is tried with `options` (keep_existing
// set). Yields the name used, without the prefix.
Result<std::string> write_conflict_copy(const std::string& prefix, const std::string& name, const std::string& stamp,
                                        CopyNumbering numbering, files::ReplaceOptions options,
                                        const std::string& data);

// Flushes the file system that holds `path` to disk.
void flush_file_system(const std::string& path);

}  // namespace orv::sync
