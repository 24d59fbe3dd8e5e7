// Writes ended by a kill at each of their steps, on real files: a child
// process runs the write and dies at the chosen step; afterwards every name
// of the file shows the old text or the new one, and nothing of the write
// is left behind once the file has been read or written again.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "file_bytes.h"
#include "commands/file_commands.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/orv-crash-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path = name;
    ::chmod(path.c_str(), 0777);
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0777);
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// In the child: the step to die at, and how many times it is passed first.
const char* g_kill_step = nullptr;
int g_kill_skip = 0;

void kill_at_step(const char* step) {
  if (g_kill_step && std::strcmp(step, g_kill_step) == 0 && g_kill_skip-- == 0) ::raise(SIGKILL);
}

// Runs `body` in a child that is killed at `step` (as user 65534 when
// `drop` and we are root). -1 when the child died there, else its exit
// status.
int run_killed_at(const char* step, const std::function<void()>& body, bool drop = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (drop && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(3);
    g_kill_step = step;
    files::testing::set_step_hook(kill_at_step);
    body();
    ::_exit(0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the writing child did not end";
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

std::string read_text(const std::string& path) {
  auto text = files::read_all(path);
  return text ? *text : "<" + text.error() + ">";
}

// Two texts of a few MiB, the new one shorter: a write in place goes in
// several slices, and a half-written file would show the old tail.
std::string text_of(char line_char, size_t lines) {
  std::string line(63, line_char);
  line += '\n';
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += line;
  return text;
}
const std::string kOld = text_of('o', 48 * 1024);  // 3 MiB
const std::string kNew = text_of('n', 32 * 1024);  // 2 MiB

const char* const kInPlaceSteps[] = {"copy.part", "copy.kept", "in-place.part", "in-place.written", "copy.dropped"};

// A hard-linked file (the second name in another folder), with the copy in
// the folder for copies or beside the file: killed at each step, both names
// show one whole text, and the first read puts the old one back.
TEST(CrashDuringWrite, HardLinkedFileShowsOldOrNewUnderBothNames) {
  for (const bool copies_apart : {true, false}) {
    for (const char* step : kInPlaceSteps) {
      SCOPED_TRACE(std::string(copies_apart ? "copies apart, " : "copies beside, ") + step);
      TempDir dir;
      fs::create_directory(dir / "lists");
      fs::create_directory(dir / "other");
      const std::string path = dir / "lists/todo.txt";
      // Copies beside the file are found from names in the same folder.
      const std::string second = copies_apart ? dir / "other/link.txt" : dir / "lists/link.txt";
      put(path, kOld);
      ::chmod(path.c_str(), 0640);
      ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
      files::set_folder_for_copies(copies_apart ? dir / "copies" : "");
      EXPECT_EQ(run_killed_at(step, [&] { (void)files::replace_file(path, kNew); }), -1);
      // Read first through the other name: the copy is found from it too.
      const std::string seen = read_text(second);
      EXPECT_TRUE(seen == kOld || seen == kNew) << "size " << seen.size() << " starts " << seen.substr(0, 8)
                                                << " ends " << seen.substr(seen.size() > 8 ? seen.size() - 8 : 0);
      EXPECT_EQ(read_text(path), seen);
      if (std::strcmp(step, "in-place.part") == 0 || std::strcmp(step, "copy.kept") == 0) {
        EXPECT_EQ(seen, kOld);
      }
      if (std::strcmp(step, "copy.dropped") == 0) {
        EXPECT_EQ(seen, kNew);
      }
      EXPECT_EQ(fs::hard_link_count(path), 2u);
      struct stat st {};
      ::stat(path.c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      // Nothing of the write is left; the next write goes through whole.
      ASSERT_TRUE(files::replace_file(path, "after\n").ok());
      EXPECT_EQ(read_text(second), "after\n");
      if (copies_apart) {
        EXPECT_EQ(names_in(dir / "lists"), std::set<std::string>{"todo.txt"});
        EXPECT_EQ(names_in(dir / "other"), std::set<std::string>{"link.txt"});
      } else {
        EXPECT_EQ(names_in(dir / "lists"), (std::set<std::string>{"link.txt", "todo.txt"}));
      }
      if (copies_apart) {
        EXPECT_TRUE(!fs::exists(dir / "copies") || fs::is_empty(dir / "copies"));
      }
      files::set_folder_for_copies("");
    }
  }
}

// A write killed mid-way and then a write (not a read) of the file: the old
// bytes go back before the new write keeps its own copy, so a second kill
// still leaves the first text.
TEST(CrashDuringWrite, AWriteAfterACrashKeepsTheOldText) {
  TempDir dir;
  const std::string path = dir / "todo.txt";
  put(path, kOld);
  ASSERT_EQ(::link(path.c_str(), (dir / "link.txt").c_str()), 0);
  files::set_folder_for_copies(dir / "copies");
  EXPECT_EQ(run_killed_at("in-place.part", [&] { (void)files::replace_file(path, kNew); }), -1);
  EXPECT_EQ(run_killed_at("in-place.part", [&] { (void)files::replace_file(path, text_of('m', 40 * 1024)); }), -1);
  EXPECT_EQ(read_text(dir / "link.txt"), kOld);
  files::set_folder_for_copies("");
}

// A folder that takes no new entries: the file is written in place with its
// copy in the folder for copies; without such a folder no copy can be kept
// and the write is refused with the old text unchanged.
TEST(CrashDuringWrite, FolderWithoutNewEntries) {
  for (const char* step : kInPlaceSteps) {
    SCOPED_TRACE(step);
    TempDir dir;
    fs::create_directory(dir / "closed");
    fs::create_directory(dir / "copies");
    ::chmod((dir / "copies").c_str(), 0777);
    const std::string path = dir / "closed/todo.txt";
    put(path, kOld);
    ::chmod(path.c_str(), 0666);
    if (::geteuid() == 0) ::chown(path.c_str(), kNobody, kNobody);
    ::chmod((dir / "closed").c_str(), 0555);
    files::set_folder_for_copies(dir / "copies");
    EXPECT_EQ(run_killed_at(step, [&] { (void)files::replace_file(path, kNew); }, /*drop=*/true), -1);
    const std::string seen = read_text(path);
    EXPECT_TRUE(seen == kOld || seen == kNew) << "size " << seen.size();
    // The next write (by the same user) leaves nothing of the killed one.
    EXPECT_EQ(run_killed_at("none", [&] { ::_exit(files::replace_file(path, "after\n").ok() ? 0 : 1); }, true), 0);
    EXPECT_EQ(get(path), "after\n");
    EXPECT_EQ(names_in(dir / "closed"), std::set<std::string>{"todo.txt"});
    EXPECT_TRUE(fs::is_empty(dir / "copies"));
    files::set_folder_for_copies("");
  }
  TempDir dir;
  fs::create_directory(dir / "closed");
  const std::string path = dir / "closed/todo.txt";
  put(path, kOld);
  ::chmod(path.c_str(), 0666);
  if (::geteuid() == 0) ::chown(path.c_str(), kNobody, kNobody);
  ::chmod((dir / "closed").c_str(), 0555);
  EXPECT_EQ(run_killed_at("none", [&] { ::_exit(files::replace_file(path, kNew).ok() ? 1 : 0); }, /*drop=*/true), 0);
  EXPECT_EQ(get(path), kOld);
}

// The ordinary path (temporary file, then rename): killed before the
// rename, the file keeps its old text and the temporary file stays until
// the next write of that file removes it.
TEST(CrashDuringWrite, TemporaryFileOfAKilledSaveGoesAtTheNextWrite) {
  TempDir dir;
  const std::string path = dir / "todo.txt";
  put(path, kOld);
  EXPECT_EQ(run_killed_at("temp.written", [&] { (void)files::replace_file(path, kNew); }), -1);
  EXPECT_EQ(read_text(path), kOld);
  EXPECT_EQ(names_in(dir.path).size(), 2u);
  ASSERT_TRUE(files::replace_file(path, "after\n").ok());
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"todo.txt"});
}

// Only names of the program's own pattern for that file go, and none that a
// write under way holds.
TEST(CrashDuringWrite, CleanUpTakesOnlyOwnUnfinishedTemporaryFiles) {
  TempDir dir;
  const std::string path = dir / "todo.txt";
  put(path, "old\n");
  const std::set<std::string> kept = {
      "todo.txt",
      ".todo.txt.tmp",                 // no random part
      ".todo.txt.Ab3dEf7hIj9.tmp",     // 11 characters
      ".todo.txt.Ab3dEf7hIj9-L.tmp",   // not letters and digits
      ".other.txt.Ab3dEf7hIj9L.tmp",   // another file's
      "todo.txt.Ab3dEf7hIj9L.tmp",     // no leading dot
      ".todo.txt.Ab3dEf7hIj9L.tmp.x",  // another ending
      ".todo.txt.Locked7hIj9L.tmp",    // a write under way holds it
  };
  for (const auto& name : kept)
    if (name != "todo.txt") put(dir / name, "x");
  put(dir / ".todo.txt.Ab3dEf7hIj9L.tmp", "unfinished");
  put(dir / ".todo.txt.000000000000.tmp", "unfinished");
  fs::create_directory(dir / ".todo.txt.Folder7hIj9L.tmp");  // not a file
  const int held = ::open((dir / ".todo.txt.Locked7hIj9L.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Another file's write leaves them alone.
  ASSERT_TRUE(files::replace_file(dir / "notes.txt", "n").ok());
  EXPECT_TRUE(fs::exists(dir / ".todo.txt.Ab3dEf7hIj9L.tmp"));
  ASSERT_TRUE(files::replace_file(path, "new\n").ok());
  ::close(held);
  std::set<std::string> expected = kept;
  expected.insert(".todo.txt.Folder7hIj9L.tmp");
  expected.insert("notes.txt");
  EXPECT_EQ(names_in(dir.path), expected);
  EXPECT_EQ(get(path), "new\n");
}

}  // namespace
}  // namespace orv::test
