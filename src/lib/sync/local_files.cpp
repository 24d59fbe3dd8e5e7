#include "sync/local_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace orv::sync {

bool is_sync_temp_name(std::string_view name) {
  const std::string_view prefix = kTempPrefix;
  if (name.size() != prefix.size() + kTempRandomLength || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

Status write_file_atomic(const std::string& path, const std::string& data, Install how) {
  files::ReplaceOptions options;
  options.temp_prefix = kTempPrefix;
  options.flush = false;
  options.keep_existing = how == Install::keep_existing;
  return files::replace_file(path, data, options);
}

Result<std::string> write_new_file(const std::string& dir, const std::string& base, const std::string& data) {
  Status written = fail("no free name");
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = base;
    if (n > 1) {
      candidate += '-';
      candidate += std::to_string(n);
    }
    candidate += ".txt";
    written = write_file_atomic(dir + "/" + candidate, data, Install::keep_existing);
    if (written) return candidate;
    if (written.error_code() != EEXIST) break;
  }
  return written.failure();
}

void flush_file_system(const std::string& path) {
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::syncfs(fd.get());
}

}  // namespace orv::sync
