// The host's one file layer: whole-file reads, folder chains and atomic
// replacement, with one set of rules for every caller (file commands,
// geometry file, synchronisation engine, its state file).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orv::files {

inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
// A named pipe, a device or a socket: reading one could block or never end.
inline constexpr const char* kNotRegularFile = "not a regular file (a pipe, a device or a socket)";

// Owns one file descriptor and closes it when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; 0 or the errno of close().
  int reset();

 private:
  int fd_;
};

// Writes all of `data` to `fd`, retrying after interrupts and short writes.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view data);

// The whole content of the regular file at `path`. Opening never blocks;
// a folder fails with the system's "Is a directory", a pipe, device or
// socket with kNotRegularFile. The old bytes of a write in place that did
// not finish are put back before the file is read.
Result<std::string> read_all(const std::string& path);

// The folder where a write in place keeps its copy of the old bytes (the
// application-data folder); without one the copy goes beside the file.
void set_folder_for_copies(const std::string& path);

// read_all, and the bytes must be UTF-8 (else kNotUtf8).
Result<std::string> read_text(const std::string& path);

// Creates the folder `path` and every missing ancestor, outermost first. A
// folder that exists counts as success; a path (or ancestor) that exists as
// a file fails with the error of the step that failed.
Status make_dirs(const std::string& path);

struct ReplaceOptions {
  // A fixed name for the temporary file in the target's folder (created or
  // truncated). Empty: a fresh name of `temp_prefix` and random letters
  // and digits, or "." + the target's name + random + ".tmp" without one.
  std::string temp_name;
  std::string temp_prefix;
  // Flush the file and the rename to disk before returning. Without it the
  // caller flushes (or accepts losing the new text to a power cut).
  bool flush = true;
  // Never replace an existing entry: fail with EEXIST's text instead.
  bool keep_existing = false;
};

// Replaces the contents of the file at `path` so that a failure part-way
// leaves the old contents: the data goes into a temporary file in the same
// folder and is renamed over the target. Symbolic links are followed (the
// link stays, its target gets the text); an existing file keeps its mode
// and owner. A file with further hard links, one whose owner cannot be
// kept, or one in a folder that takes no new entries is written in place
// instead, so every name keeps showing the same file: its old bytes are
// kept in a copy on disk until the new ones are (put back at the next read
// or write after a crash), and its room is reserved before the first byte
// changes, so a full disk keeps the old text there too. A write that finds
// temporary files of its own pattern left by unfinished writes of the same
// file removes them. A folder fails with
// "Is a directory", any other special file with kNotRegularFile.
Status replace_file(const std::string& path, std::string_view data, const ReplaceOptions& options = {});

namespace testing {
// Called with the name of each step a write reaches ("copy.kept",
// "in-place.part", "temp.written"...), so that a test can end the process
// there; nullptr for none.
void set_step_hook(void (*hook)(const char* step));
}  // namespace testing

}  // namespace orv::files
