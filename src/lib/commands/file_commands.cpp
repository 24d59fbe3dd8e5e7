#include "commands/file_commands.h"
#include "base/fd_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/os_error.h"
#include "base/utf8.h"

namespace orv {
namespace {

using ojson = nlohmann::ordered_json;

constexpr const char* kNulInPath = "path contains a NUL character";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

std::string json_text(const ojson& value) {
  // Paths and system texts are bytes; anything not UTF-8 becomes U+FFFD.
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

Outcome read_result_error(const std::string& error) {
  return Outcome::value(json_text(ojson{{"success", false}, {"content", nullptr}, {"error", error}}));
}

Outcome write_result(const std::optional<std::string>& error) {
  if (!error) return Outcome::value(R"({"success":true,"error":null})");
  return Outcome::value(json_text(ojson{{"success", false}, {"error", *error}}));
}

Outcome stat_result_error(const std::string& error) {
  return Outcome::value(json_text(ojson{{"success", false}, {"stats", nullptr}, {"error", error}}));
}

std::string trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The path less its last component; nullopt for a root or an empty path,
// "" for a bare relative name.
std::optional<std::string> parent_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and every missing ancestor, outermost first. Returns 0 or
// the errno of the step that failed.
int make_dirs(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_dir(path) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  const auto parent = parent_of(path);
  if (!parent || parent->empty() || *parent == trim_trailing_slashes(path)) return err;
  if (int parent_err = make_dirs(*parent)) return parent_err;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  if (err == EEXIST && is_dir(path)) return 0;
  return err;
}

// Writes straight into the file, truncating it first. Used where a
// replacement by rename cannot keep what the user has (special files, a
// folder that refuses new entries, an owner we cannot give a new file).
int write_in_place(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = write_all(fd, content);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Follows symbolic links from `path` to the file a write lands in (which
// need not exist yet). Returns 0 or an errno.
int resolve_links(const std::string& path, std::string& target, struct stat& st, bool& exists) {
  target = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      exists = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return 0;
    }
    if (hops == 40) return ELOOP;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(target.c_str(), link.data(), link.size())) >= static_cast<ssize_t>(link.size()))
      link.resize(link.size() * 2);
    if (n < 0) return errno;
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return ENOENT;
    if (link[0] != '/') {
      const size_t slash = target.rfind('/');
      if (slash != std::string::npos) link = target.substr(0, slash + 1) + link;
    }
    target = std::move(link);
  }
}

std::string random_suffix() {
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    const unsigned v = ++counter ^ static_cast<unsigned>(::getpid());
    std::memcpy(bytes, &v, sizeof v);
  }
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

// Replaces the contents of the file at `path` so that a failure part-way
// leaves the old contents: the text goes into a new file in the same folder,
// is flushed to disk and then renamed over the target. Symbolic links are
// written through (the link stays), permission bits and owner are kept.
// Returns 0 or an errno.
int replace_file(const std::string& path, const std::string& content) {
  if (path.empty()) return ENOENT;
  std::string target;
  struct stat st {};
  bool exists = false;
  if (int err = resolve_links(path, target, st, exists)) return err;
  if (target.back() == '/') {
    // Names a folder: let the system refuse it without creating anything.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return EISDIR;
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return write_in_place(target, content);
    // A read-only file stays as it is, as opening it for writing would fail.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  }

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "/." + base.substr(0, 200) + "." + random_suffix() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    // A folder that takes no new entries while the file itself is writable.
    if (exists && (err == EACCES || err == EPERM)) return write_in_place(target, content);
    return err;
  }
  auto discard = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return err;
  };
  if (exists) {
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      discard(0);
      return write_in_place(target, content);
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) return discard(errno);
  }
  if (int err = write_all(fd, content)) return discard(err);
  if (::fsync(fd) != 0) return discard(errno);
  const int close_rc = ::close(fd);
  fd = -1;
  if (close_rc != 0) return discard(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
  // Make the rename itself durable.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return 0;
}

}  // namespace

namespace cmd {

std::string utc_text(int64_t s) {
  const int64_t z = s / 86400 + 719468;
  const int64_t sod = s % 86400;
  const int64_t era = z / 146097;
  const int64_t doe = z % 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(sod / 3600),
                static_cast<long long>(sod % 3600 / 60), static_cast<long long>(sod % 60));
  return buffer;
}

}  // namespace cmd

Outcome read_file(const std::string& file_path) {
  if (has_nul(file_path)) return read_result_error(kNulInPath);
  const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return read_result_error(os_error_text(errno));
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return read_result_error(os_error_text(err));
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(bytes)) return read_result_error(kNotUtf8);
  return Outcome::value(json_text(ojson{{"success", true}, {"content", bytes}, {"error", nullptr}}));
}

Outcome write_file(const std::string& file_path, const std::string& content) {
  if (has_nul(file_path)) return write_result(kNulInPath);
  const auto parent = parent_of(file_path);
  if (parent && !parent->empty()) {
    struct stat st {};
    if (::stat(parent->c_str(), &st) != 0) {
      if (int err = make_dirs(*parent)) return write_result(os_error_text(err));
    }
  }
  if (int err = replace_file(file_path, content)) return write_result(os_error_text(err));
  return write_result(std::nullopt);
}

Outcome mkdir(const std::string& dir_path) {
  if (has_nul(dir_path)) return write_result(kNulInPath);
  if (int err = make_dirs(dir_path)) return write_result(os_error_text(err));
  return write_result(std::nullopt);
}

Outcome stat_file(const std::string& file_path) {
  if (has_nul(file_path)) return stat_result_error(kNulInPath);
  struct stat st {};
  if (::stat(file_path.c_str(), &st) != 0) return stat_result_error(os_error_text(errno));
  unsigned __int128 mtime_ms = 0;
  std::string mtime;
  if (st.st_mtim.tv_sec >= 0) {
    mtime_ms = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000 +
               static_cast<unsigned __int128>(st.st_mtim.tv_nsec / 1000000);
    mtime = cmd::utc_text(st.st_mtim.tv_sec);
  }
  std::string ms_digits;
  do {
    ms_digits.insert(ms_digits.begin(), static_cast<char>('0' + static_cast<int>(mtime_ms % 10)));
    mtime_ms /= 10;
  } while (mtime_ms != 0);
  // Written by hand: the millisecond count is a 128-bit integer.
  return Outcome::value(R"({"success":true,"stats":{"mtime_ms":)" + ms_digits + R"(,"mtime":")" + mtime +
                        R"(","size":)" + std::to_string(static_cast<uint64_t>(st.st_size)) + R"(},"error":null})");
}

Outcome file_exists(const std::string& file_path) {
  struct stat st {};
  const bool exists = !has_nul(file_path) && ::stat(file_path.c_str(), &st) == 0;
  return Outcome::value(exists ? "true" : "false");
}

Outcome delete_file(const std::string& file_path) {
  if (has_nul(file_path)) return Outcome::error(kNulInPath);
  if (::unlink(file_path.c_str()) != 0) return Outcome::error(os_error_text(errno));
  return Outcome::null();
}

Outcome get_app_data_path(App& app) {
  return Outcome::value(json_text(ojson(app.app_data_dir().value_or(""))));
}

Outcome get_temp_path(App& app) { return Outcome::value(json_text(ojson(app.temp_dir()))); }

}  // namespace orv
