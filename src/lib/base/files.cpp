#include "base/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "base/os_error.h"
#include "base/utf8.h"

namespace orv::files {
namespace {

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path less its last component; "" when there is none to take.
std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent.empty() ? "/" : parent);
}

int make_dirs_errno(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_dir(path) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  const std::string parent = parent_of(path);
  if (parent.empty() || parent.size() >= path.size()) return err;
  if (int parent_err = make_dirs_errno(parent)) return parent_err;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  if (err == EEXIST && is_dir(path)) return 0;
  return err;
}

// Follows symbolic links from `path` to the entry a write lands in (which
// need not exist yet).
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

// Random letters and digits for a temporary file's name.
std::string random_chars(size_t count) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes(count, '\0');
  if (::getrandom(bytes.data(), count, 0) != static_cast<ssize_t>(count)) {
    static std::atomic<unsigned> counter{0};
    unsigned v = ++counter * 2654435761u ^ static_cast<unsigned>(::getpid());
    for (char& b : bytes) b = static_cast<char>(v = v * 1103515245u + 12345u);
  }
  for (char& b : bytes) b = chars[static_cast<unsigned char>(b) % (sizeof chars - 1)];
  return bytes;
}

// Reads from the file's current offset to its end; `size_hint` is the
// expected length.
Result<std::string> read_rest(int fd, off_t size_hint) {
  try {
    std::string bytes;
    if (size_hint > 0) bytes.reserve(static_cast<size_t>(size_hint));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_failure(errno);
      }
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    return os_failure(ENOMEM);
  }
}

// Writes all of `data` at offset 0 of `fd`; 0 or the errno of the write
// that failed.
int write_all_at_start(int fd, std::string_view data) {
  off_t at = 0;
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return 0;
}

// Cuts the file back to `size` when a failed step has changed its length
// (left alone otherwise, so its modification time stays).
void restore_size(int fd, off_t size) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size != size) (void)::ftruncate(fd, size);
}

// Writes the data over the file's own bytes: every hard link and every
// holder of the file keeps seeing it. The space for the new text is
// reserved before the first byte changes, so a full disk (or quota, or size
// limit) fails with the old text as it was; a write that fails anyway puts
// the old bytes back.
Status write_in_place(const std::string& path, std::string_view data, bool flush) {
  constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::open(path.c_str(), O_RDWR | kFlags));
  // A file we may write but not read: no copy of the old bytes to put back.
  const bool readable = static_cast<bool>(fd);
  if (!fd && errno == EACCES) fd = Fd(::open(path.c_str(), O_WRONLY | kFlags));
  if (!fd) return os_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  std::string old;
  if (readable) {
    auto bytes = read_rest(fd.get(), st.st_size);
    if (!bytes) return bytes.failure();
    old = std::move(*bytes);
  }
  // Also fills any holes of the old range, which a write would need room for.
  if (!data.empty()) {
    if (int err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(data.size()))) {
      restore_size(fd.get(), st.st_size);
      return os_failure(err);
    }
  }
  if (int err = write_all_at_start(fd.get(), data)) {
    if (readable && write_all_at_start(fd.get(), old) == 0) restore_size(fd.get(), st.st_size);
    return os_failure(err);
  }
  if (::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0) return os_failure(errno);
  if (flush && ::fsync(fd.get()) != 0) return os_failure(errno);
  if (int err = fd.reset()) return os_failure(err);
  return done();
}

// rename() that never replaces an existing entry.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without RENAME_NOREPLACE: link() fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

int Fd::reset() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Result<std::string> read_all(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return os_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  return read_rest(fd.get(), st.st_size);
}

Result<std::string> read_text(const std::string& path) {
  auto bytes = read_all(path);
  if (bytes && !is_valid_utf8(*bytes)) return fail(kNotUtf8);
  return bytes;
}

Status make_dirs(const std::string& path) {
  if (int err = make_dirs_errno(path)) return os_failure(err);
  return done();
}

Status replace_file(const std::string& path, std::string_view data, const ReplaceOptions& options) {
  if (path.empty()) return os_failure(ENOENT);
  std::string target;
  struct stat st {};
  bool exists = false;
  if (int err = resolve_links(path, target, st, exists)) return os_failure(err);
  if (target.back() == '/') {
    // Names a folder: let the system refuse it without creating anything.
    Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return os_failure(probe ? EISDIR : errno);
  }
  if (exists) {
    if (options.keep_existing) return os_failure(EEXIST);
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
    // A read-only file stays as it is, as opening it for writing would fail.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_failure(errno);
    if (st.st_nlink > 1) return write_in_place(target, data, options.flush);
  }

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const mode_t create_mode = exists ? 0600 : 0666;
  std::string temp;
  Fd fd;
  int open_err = 0;
  if (!options.temp_name.empty()) {
    temp = dir + "/" + options.temp_name;
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, create_mode));
    if (!fd) open_err = errno;
  } else {
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
      // Built by appending: GCC 12 reports a false overlap for "." + text.
      temp = dir;
      temp += '/';
      if (options.temp_prefix.empty()) {
        temp += '.';
        temp.append(base, 0, 200);
        temp += '.';
        temp += random_chars(12);
        temp += ".tmp";
      } else {
        temp += options.temp_prefix;
        temp += random_chars(12);
      }
      fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
      if (!fd && (open_err = errno) != EEXIST) break;
    }
  }
  if (!fd) {
    // A folder that takes no new entries while the file itself is writable.
    if (exists && (open_err == EACCES || open_err == EPERM)) return write_in_place(target, data, options.flush);
    return os_failure(open_err);
  }
  auto discard = [&](int err) -> Status {
    fd.reset();
    ::unlink(temp.c_str());
    return os_failure(err);
  };
  if (exists) {
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      fd.reset();
      ::unlink(temp.c_str());
      return write_in_place(target, data, options.flush);
    }
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return discard(errno);
  }
  if (int err = write_all(fd.get(), data)) return discard(err);
  if (options.flush && ::fsync(fd.get()) != 0) return discard(errno);
  if (int err = fd.reset()) return discard(err);
  const int rename_err = options.keep_existing ? rename_no_replace(temp, target)
                                               : (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno);
  if (rename_err) return discard(rename_err);
  if (options.flush) {
    // Make the rename itself durable.
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd) ::fsync(dir_fd.get());
  }
  return done();
}

}  // namespace orv::files
