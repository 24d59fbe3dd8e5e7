#include "sync/local_files.h"
#include "base/fd_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/utf8.h"
#include "sync/names.h"

namespace orv::sync {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string dir_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a temporary file in `dir` holding `data`; sets `tmp` to its path.
// Its name starts with a dot and does not end in ".txt", so a scan of the
// folder never takes it for a mirrored file. It gets the mode a new file
// gets (the umask applies), or `mode` when `set_mode`.
int write_temp(const std::string& dir, const std::string& data, mode_t mode, bool set_mode, std::string& tmp) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  Fd f;
  for (int attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
    unsigned char rnd[kTempRandomLength];
    if (::getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return errno ? errno : EIO;
    std::string name = kTempPrefix;
    for (unsigned char b : rnd) name += chars[b % (sizeof chars - 1)];
    tmp = dir + "/" + name;
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) return errno;
  }
  if (f.fd < 0) return EEXIST;
  int err = write_all(f.fd, data);
  if (!err && set_mode && ::fchmod(f.fd, mode) != 0) err = errno;
  int cerr = ::close(f.fd);
  f.fd = -1;
  if (!err && cerr != 0) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

// rename() that never replaces an existing entry.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without RENAME_NOREPLACE: link() fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

bool is_sync_temp_name(const std::string& name) {
  std::string prefix = kTempPrefix;
  if (name.size() != prefix.size() + kTempRandomLength || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

Result<std::string> read_local_text(const std::string& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(os_error_text(errno));
  std::string data;
  struct stat st{};
  if (::fstat(f.fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(data)) return fail("stream did not contain valid UTF-8");
  return data;
}

int write_file_atomic(const std::string& path, const std::string& data, Install how) {
  std::string target = path;
  struct stat lst{};
  bool exists = ::lstat(path.c_str(), &lst) == 0;
  if (exists && how == Install::keep_existing) return EEXIST;
  if (exists && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      ::free(real);
    }
  }
  struct stat st{};
  bool keep_mode = exists && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::string tmp;
  int err = write_temp(dir_of(target), data, keep_mode ? (st.st_mode & 07777) : 0, keep_mode, tmp);
  if (err) return err;
  err = how == Install::replace ? (::rename(tmp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                : rename_no_replace(tmp, target);
  if (err) ::unlink(tmp.c_str());
  return err;
}

int write_new_file(const std::string& dir, const std::string& base, const std::string& data, std::string& name) {
  std::string tmp;
  int err = write_temp(dir, data, 0, false, tmp);
  if (err) return err;
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = base;
    if (n > 1) {
      candidate += '-';
      candidate += std::to_string(n);
    }
    candidate += ".txt";
    err = rename_no_replace(tmp, dir + "/" + candidate);
    if (err == 0) {
      name = candidate;
      return 0;
    }
    if (err != EEXIST) break;
  }
  ::unlink(tmp.c_str());
  return err;
}

int make_dirs(const std::string& path) {
  if (path.empty()) return ENOENT;
  std::string prefix;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    prefix = path.substr(0, next);
    i = next + 1;
    if (prefix.empty()) continue;  // the root
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      int err = errno;
      struct stat st{};
      if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      if (err == EEXIST) return ENOTDIR;
      return err;
    }
  }
  return 0;
}

void flush_file_system(const std::string& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f.fd >= 0) ::syncfs(f.fd);
}

}  // namespace orv::sync
