/*
 * Wraps the file layer's replace_file for the sync engine's local writes. Each write goes through
 * a temporary named kTempPrefix plus random characters and skips flushing, so flush_file_system
 * has to be called once after the writes to make them durable. is_sync_temp_name lets a folder
 * scan tell those temporaries apart from user files.
 */
#include "sync/local_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace orv::sync {

bool is_sync_temp_name(std::string_view name) {
  const std::string_view prefix = kTempPrefix;
  // The length check comes first: with the 10-character prefix and 12 random characters, only
  // 22-character names can qualify.
  if (name.size() != prefix.size() + kTempRandomLength || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

files::ReplaceOptions atomic_write_options(Install how) {
  files::ReplaceOptions options;
  options.temp_prefix = kTempPrefix;
  options.flush = false;
  options.keep_existing = how == Install::keep_existing;
  return options;
}

Status write_file_atomic(const std::string& path, const std::string& data, Install how) {
  return files::replace_file(path, data, atomic_write_options(how));
}

Result<std::string> write_conflict_copy(const std::string& prefix, const std::string& name, const std::string& stamp,
                                        CopyNumbering numbering, files::ReplaceOptions options,
                                        const std::string& data) {
  // Forced on so an existing entry is never overwritten; its EEXIST failure is what moves the loop
  // on to the next numbered name.
  options.keep_existing = true;
  Status written = fail("no free name");
  for (unsigned taken = 0; taken < numbering.tries; ++taken) {
    std::string candidate = conflict_copy_name(name, stamp, taken, numbering);
    written = files::replace_file(prefix + candidate, data, options);
    if (written) return candidate;
    // Any other error ends the search and is returned as it is; with tries 0 the initial "no free
    // name" failure is returned.
    if (written.error_code() != EEXIST) break;
  }
  return written.failure();
}

void flush_file_system(const std::string& path) {
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Opening the folder itself gives a descriptor on the right file system; if the open fails,
  // nothing is flushed and no error is reported.
  if (fd) ::syncfs(fd.get());
}

}  // namespace orv::sync
