#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <new>
#include <vector>

#include "base/os_error.h"
#include "base/utf8.h"

namespace orv::files {
namespace {

std::mutex copy_folder_lock;
std::string copy_folder;  // guarded by copy_folder_lock
std::atomic<void (*)(const char*)> step_hook{nullptr};

// Marks a step of a write, for tests that end the process at one.
void step(const char* name) {
  if (auto hook = step_hook.load()) hook(name);
}

std::string folder_for_copies() {
  std::lock_guard<std::mutex> hold(copy_folder_lock);
  return copy_folder;
}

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

// Writes all of `data` at offset 0 of `fd`, in slices of `slice` bytes;
// 0 or the errno of the write that failed.
int write_all_at_start(int fd, std::string_view data, size_t slice = SIZE_MAX) {
  off_t at = 0;
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), std::min(data.size(), slice), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
    if (!data.empty()) step("in-place.part");
  }
  return 0;
}

// Cuts the file back to `size` when a failed step has changed its length
// (left alone otherwise, so its modification time stays).
void restore_size(int fd, off_t size) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size != size) (void)::ftruncate(fd, size);
}

void sync_folder(const std::string& dir) {
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd) ::fsync(dir_fd.get());
}

// --- copies of the old bytes of a file written in place ---------------------
//
// Before a file is written over in place its old bytes are kept in a copy,
// flushed to disk, and the copy is dropped once the new bytes are on disk
// too. A copy found later means a write in place that did not finish: it is
// put back before the file is read or written again. The copy is named by
// the file's device and inode, so any of the file's names finds it; it lies
// in the folder for copies (the application-data folder) or, without one,
// beside the file. It holds the length of the path written through, a line
// feed, that path, a line feed and the old bytes; it appears under its name
// only once it is whole.

constexpr const char* kCopyPrefix = ".orv-old-";

std::string copy_name(const struct stat& st) {
  return std::string(kCopyPrefix) + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// The places a copy of the file `target` (with metadata `st`) may lie.
std::vector<std::string> copy_places(const std::string& target, const struct stat& st) {
  std::vector<std::string> places;
  const std::string name = copy_name(st);
  if (std::string folder = folder_for_copies(); !folder.empty()) places.push_back(folder + "/" + name);
  const std::string dir = parent_of(target);
  places.push_back((dir.empty() ? "." : dir) + "/" + name);
  return places;
}

int write_whole_file(const std::string& path, std::string_view head, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return errno;
  if (int err = write_all(fd.get(), head)) return err;
  step("copy.part");
  if (int err = write_all(fd.get(), data)) return err;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.reset();
}

// Keeps the old bytes of `target` in a copy on disk; the copy's path, or
// the failure of the last place tried.
Result<std::string> keep_copy(const std::string& target, const struct stat& st, std::string_view old) {
  const std::string head = std::to_string(target.size()) + "\n" + target + "\n";
  int err = ENOENT;
  for (const std::string& place : copy_places(target, st)) {
    const std::string dir = parent_of(place);
    (void)make_dirs_errno(dir);
    const std::string temp = place + ".tmp";
    err = write_whole_file(temp, head, old);
    if (!err && ::rename(temp.c_str(), place.c_str()) != 0) err = errno;
    if (!err) {
      sync_folder(dir);
      return place;
    }
    ::unlink(temp.c_str());
  }
  return os_failure(err);
}

void drop_copy(const std::string& copy) {
  ::unlink(copy.c_str());
  ::unlink((copy + ".tmp").c_str());
  sync_folder(parent_of(copy));
}

// Writes `data` over the open file's bytes, flushed to disk.
int overwrite(int fd, off_t old_size, std::string_view data, std::string_view old, bool can_restore) {
  // Also fills any holes of the old range, which a write would need room for.
  if (!data.empty()) {
    if (int err = ::posix_fallocate(fd, 0, static_cast<off_t>(data.size()))) {
      restore_size(fd, old_size);
      return err;
    }
  }
  if (int err = write_all_at_start(fd, data, size_t{1} << 20)) {
    if (can_restore && write_all_at_start(fd, old) == 0) restore_size(fd, old_size);
    return err;
  }
  if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return errno;
  step("in-place.written");
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// Puts back the copy of an unfinished write in place of the file open as
// `fd` (opened for reading and writing when `writable`), reached as
// `target`. Nothing to do when there is no copy; a copy that does not
// belong to this file is left alone.
Status put_back_copy(int fd, bool writable, const std::string& target, const struct stat& st) {
  for (const std::string& copy : copy_places(target, st)) {
    // A copy that was never whole: the file was not touched yet.
    if (writable) ::unlink((copy + ".tmp").c_str());
    struct stat cst {};
    if (::lstat(copy.c_str(), &cst) != 0 || !S_ISREG(cst.st_mode)) continue;
    Fd copy_fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!copy_fd) continue;
    auto bytes = read_rest(copy_fd.get(), cst.st_size);
    if (!bytes) return bytes.failure();
    // Its head names the path it was made for; that path must still be
    // this file (an inode number can be given to a new file).
    const std::string& text = *bytes;
    const size_t line = text.find('\n');
    size_t length = 0;
    if (line == std::string::npos ||
        std::from_chars(text.data(), text.data() + line, length).ptr != text.data() + line ||
        length > text.size() - line - 1 || text.size() < line + 1 + length + 1 || text[line + 1 + length] != '\n')
      continue;
    const std::string named = text.substr(line + 1, length);
    struct stat nst {};
    if (::stat(named.c_str(), &nst) != 0 || nst.st_dev != st.st_dev || nst.st_ino != st.st_ino) continue;
    const std::string_view old = std::string_view(text).substr(line + 1 + length + 1);
    Fd rw;
    if (!writable) {
      rw = Fd(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC));
      if (!rw) return os_failure(errno);
    }
    const int target_fd = writable ? fd : rw.get();
    if (int err = overwrite(target_fd, st.st_size, old, {}, false)) return os_failure(err);
    drop_copy(copy);
    return done();
  }
  return done();
}

// Writes the data over the file's own bytes: every hard link and every
// holder of the file keeps seeing it. The old bytes are kept in a copy on
// disk first, so a crash part-way leaves them to be put back. The space for
// the new text is reserved before the first byte changes, so a full disk
// (or quota, or size limit) fails with the old text as it was; a write that
// fails anyway puts the old bytes back.
Status write_in_place(const std::string& path, std::string_view data) {
  constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::open(path.c_str(), O_RDWR | kFlags));
  // A file we may write but not read: no copy of the old bytes to keep.
  const bool readable = static_cast<bool>(fd);
  if (!fd && errno == EACCES) fd = Fd(::open(path.c_str(), O_WRONLY | kFlags));
  if (!fd) return os_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  std::string old;
  std::string copy;
  if (readable) {
    auto bytes = read_rest(fd.get(), st.st_size);
    if (!bytes) return bytes.failure();
    old = std::move(*bytes);
    auto kept = keep_copy(path, st, old);
    if (!kept) return kept.failure();
    copy = std::move(*kept);
    step("copy.kept");
  }
  if (int err = overwrite(fd.get(), st.st_size, data, old, readable)) {
    // The old bytes are back in place (or the copy stays for the next read
    // to put them back).
    if (!copy.empty()) (void)put_back_copy(fd.get(), true, path, st);
    return os_failure(err);
  }
  if (int err = fd.reset()) return os_failure(err);
  if (!copy.empty()) drop_copy(copy);
  step("copy.dropped");
  return done();
}

// The temporary files of earlier writes of `base` in `dir` that did not
// finish: "." + base + "." + 12 letters or digits + ".tmp". A file of a
// write under way is locked by it and stays.
void remove_unfinished_temps(const std::string& dir, const std::string& base) {
  // Built by appending: GCC 12 reports a false overlap for "." + text.
  std::string prefix = ".";
  prefix.append(base, 0, 200);
  prefix += '.';
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 12 + 4 || !name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view middle = name.substr(prefix.size(), 12);
    bool ours = true;
    for (char c : middle)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) ours = false;
    if (!ours) continue;
    const std::string path = dir + "/" + std::string(name);
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {}, now {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) ::unlink(path.c_str());
  }
  ::closedir(d);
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
  // A write in place that did not finish: its old bytes go back first.
  std::string target;
  struct stat lst {};
  bool exists = false;
  if (resolve_links(path, target, lst, exists) == 0 && exists) {
    if (auto back = put_back_copy(fd.get(), false, target, st); !back) return back.failure();
    if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  }
  return read_rest(fd.get(), st.st_size);
}

void set_folder_for_copies(const std::string& path) {
  std::lock_guard<std::mutex> hold(copy_folder_lock);
  copy_folder = path;
}

namespace testing {
void set_step_hook(void (*hook)(const char* step)) { step_hook.store(hook); }
}  // namespace testing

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
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const bool own_temp_names = options.temp_name.empty() && options.temp_prefix.empty();
  if (own_temp_names) remove_unfinished_temps(dir, base);
  if (exists) {
    if (options.keep_existing) return os_failure(EEXIST);
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
    // A read-only file stays as it is, as opening it for writing would fail.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_failure(errno);
    // The old bytes of a write in place that did not finish go back before
    // anything else, so that a copy made now is of them.
    if (Fd fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)); fd) {
      if (auto back = put_back_copy(fd.get(), true, target, st); !back) return back;
      if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
    }
    if (st.st_nlink > 1) return write_in_place(target, data);
  }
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
    if (exists && (open_err == EACCES || open_err == EPERM)) return write_in_place(target, data);
    return os_failure(open_err);
  }
  // Held until the rename: a later write's clean-up of unfinished
  // temporary files leaves this one alone.
  Fd lock;
  if (own_temp_names) {
    lock = Fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (lock) ::flock(lock.get(), LOCK_EX);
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
      return write_in_place(target, data);
    }
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return discard(errno);
  }
  if (int err = write_all(fd.get(), data)) return discard(err);
  if (options.flush && ::fsync(fd.get()) != 0) return discard(errno);
  if (int err = fd.reset()) return discard(err);
  step("temp.written");
  const int rename_err = options.keep_existing ? rename_no_replace(temp, target)
                                               : (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno);
  if (rename_err) return discard(rename_err);
  // Make the rename itself durable.
  if (options.flush) sync_folder(dir);
  return done();
}

}  // namespace orv::files
