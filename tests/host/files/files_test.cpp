// The local file commands, driven through the dispatcher on real files in
// temporary folders. Permission cases run in a forked child that drops to
// the unprivileged user 65534 when the tests run as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "base/files.h"
#include "file_bytes.h"
#include "commands/file_commands.h"
#include "test_host.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr uid_t kNobody = 65534;

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/orv-files-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
    ::chmod(path_.c_str(), 0755);  // reachable by the unprivileged user
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs one command through the dispatcher and returns its answer.
// One call and its answer, made inline or on a worker (read_file).
Outcome call(const std::string& name, const json& args) {
  TestApp app;
  TestWindow window;
  Call sent = send(app, window, name, args.dump());
  if (!sent.handled) return Outcome::error("<not handled>");
  return sent.wait().value_or(Outcome::error("<no answer>"));
}

std::string file_arg(const std::string& command, const std::string& path) {
  return call(command, {{"filePath", path}}).text;
}

std::string error_of(const Outcome& outcome) {
  const json j = json::parse(outcome.text);
  return j["error"].is_string() ? j["error"].get<std::string>() : "<no error>";
}

// Runs `body` in a forked child, as user and group 65534 when we are root,
// after `prepare` (which runs in the child before the change of user).
// Returns what the body returned; "<child failed>" when it did not finish.
std::string in_child(const std::function<std::string()>& body, const std::function<void()>& prepare = {},
                     bool drop = true) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe failed>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (prepare) prepare();
    if (drop && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(3);
    }
    const std::string result = body();
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) ::_exit(4);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd p {fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return result;
}

// Makes `path` belong to the unprivileged user (a no-op when not root).
void give_away(const std::string& path) {
  if (::geteuid() == 0) ::lchown(path.c_str(), kNobody, kNobody);
}

const std::string kWriteOk = R"j({"success":true,"error":null})j";

// ---------------------------------------------------------------- read_file

TEST(ReadFile, ReturnsTheTextUnchanged) {
  TempDir dir;
  // A byte-order mark, CRLF line ends, a NUL and a character outside the BMP.
  const std::string text = std::string("\xEF\xBB\xBF" "a\r\nb\"\\", 8) + std::string("\0", 1) + "\xF0\x9F\x93\x9D\n";
  put(dir / "t.txt", text);
  const Outcome outcome = call("read_file", {{"filePath", dir / "t.txt"}});
  ASSERT_TRUE(outcome.ok);
  const ojson j = ojson::parse(outcome.text);
  EXPECT_EQ(j.dump(), outcome.text);  // compact
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j.begin().key(), "success");
  EXPECT_EQ(j["success"], true);
  EXPECT_EQ(j["content"].get<std::string>(), text);
  EXPECT_TRUE(j["error"].is_null());

  put(dir / "empty.txt", "");
  EXPECT_EQ(file_arg("read_file", dir / "empty.txt"), R"j({"success":true,"content":"","error":null})j");
}

// From kLongAnswerText bytes on, the text travels beside the record, whose
// "content" is null, as the file's bytes; one byte less stays inside it.
TEST(ReadFile, ALongTextTravelsBesideTheRecord) {
  TempDir dir;
  const std::string start = std::string("\xEF\xBB\xBF" "a\r\nb\"\\", 8) + std::string("\0", 1) + "\xF0\x9F\x93\x9D\n";
  const std::string end = "\xd0\x97\xd0\xb0\n";
  const std::string text = start + std::string(kLongAnswerText - start.size() - end.size(), 'x') + end;
  ASSERT_EQ(text.size(), kLongAnswerText);
  put(dir / "long.txt", text);
  const Outcome outcome = call("read_file", {{"filePath", dir / "long.txt"}});
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, R"j({"success":true,"content":null,"error":null})j");
  EXPECT_EQ(outcome.beside_key, "content");
  EXPECT_TRUE(outcome.beside == text);

  const std::string shorter = start + std::string(kLongAnswerText - start.size() - end.size() - 1, 'x') + end;
  put(dir / "shorter.txt", shorter);
  const Outcome inside = call("read_file", {{"filePath", dir / "shorter.txt"}});
  EXPECT_TRUE(inside.beside_key.empty());
  EXPECT_TRUE(ojson::parse(inside.text)["content"].get<std::string>() == shorter);

  // A long file that is not UTF-8 is refused as a short one is.
  put(dir / "bad.txt", text + "\xff");
  const Outcome bad = call("read_file", {{"filePath", dir / "bad.txt"}});
  EXPECT_EQ(bad.text, R"j({"success":false,"content":null,"error":"stream did not contain valid UTF-8"})j");
  EXPECT_TRUE(bad.beside_key.empty());
}

TEST(ReadFile, SystemErrorsAreReportedInTheRecord) {
  TempDir dir;
  EXPECT_EQ(file_arg("read_file", dir / "missing.txt"),
            R"j({"success":false,"content":null,"error":"No such file or directory (os error 2)"})j");
  EXPECT_EQ(file_arg("read_file", dir.path()),
            R"j({"success":false,"content":null,"error":"Is a directory (os error 21)"})j");
  put(dir / "secret.txt", "x");
  ::chmod((dir / "secret.txt").c_str(), 0000);
  EXPECT_EQ(in_child([&] { return file_arg("read_file", dir / "secret.txt"); }),
            R"j({"success":false,"content":null,"error":"Permission denied (os error 13)"})j");
}

TEST(ReadFile, TextMustBeUtf8) {
  TempDir dir;
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"\xff", false},
      {"ok\xfe", false},
      {"\x80", false},                      // continuation byte alone
      {"\xc0\x80", false},                  // overlong NUL
      {"\xe0\x80\xaf", false},              // overlong "/"
      {"\xed\xa0\x80", false},              // surrogate U+D800
      {"\xf4\x90\x80\x80", false},          // above U+10FFFF
      {"\xe2\x82", false},                  // cut short at the end
      {"\xe2\x28\xa1", false},              // bad continuation
      {std::string("a\0b", 3), true},       // NUL is a character
      {"\xc2\xa9 \xe2\x82\xac \xf4\x8f\xbf\xbf", true},
      {"\xd0\x97\xd0\xb0\xd0\xb4\xd0\xb0\xd1\x87\xd0\xb0", true},
  };
  for (const auto& c : cases) {
    put(dir / "f.txt", c.bytes);
    const Outcome outcome = call("read_file", {{"filePath", dir / "f.txt"}});
    const json j = json::parse(outcome.text);
    EXPECT_EQ(j["success"].get<bool>(), c.valid) << testing::PrintToString(c.bytes);
    if (c.valid) {
      EXPECT_EQ(j["content"].get<std::string>(), c.bytes);
    } else {
      EXPECT_EQ(outcome.text, R"j({"success":false,"content":null,"error":"stream did not contain valid UTF-8"})j");
    }
  }
}

// What is not a regular file is refused at once: a named pipe without a
// writer (or reader), an endless device, a folder. Each answer is a failure
// record, and the file is left as it was.
TEST(SpecialFiles, ReadAndWriteAnswerWithFailureRecords) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
  fs::create_directory(dir / "folder");
  const std::string not_regular = "not a regular file (a pipe, a device or a socket)";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir / "pipe", not_regular},
      {"/dev/zero", not_regular},
      {dir / "folder", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // In a child, so a command that blocks fails the case instead of the run.
    const std::string answers = in_child(
        [&] {
          return call("read_file", {{"filePath", c.path}}).text + "\n" +
                 call("write_file", {{"filePath", c.path}, {"content", "x"}}).text;
        },
        {}, /*drop=*/false);
    EXPECT_EQ(answers, R"j({"success":false,"content":null,"error":")j" + c.error + "\"}\n" +
                           R"j({"success":false,"error":")j" + c.error + "\"}")
        << c.path;
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "pipe"}));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

// ---------------------------------------------------------------- write_file

TEST(WriteFile, CreatesMissingFoldersAndWritesTheBytesAsGiven) {
  TempDir dir;
  const std::string path = dir / "a/b/c/todo.txt";
  const std::string text = "x\r\ny\n\xd0\x97";
  EXPECT_EQ(call("write_file", {{"filePath", path}, {"content", text}}).text, kWriteOk);
  EXPECT_EQ(get(path), text);
  EXPECT_EQ(names_in(dir / "a/b/c"), std::set<std::string>{"todo.txt"});  // no temporary file left

  EXPECT_EQ(call("write_file", {{"filePath", path}, {"content", ""}}).text, kWriteOk);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(names_in(dir / "a/b/c"), std::set<std::string>{"todo.txt"});

  // A relative path is taken against the working folder.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(call("write_file", {{"filePath", "rel.txt"}, {"content", "r"}}).text, kWriteOk);
  fs::current_path(cwd);
  EXPECT_EQ(get(dir / "rel.txt"), "r");
}

TEST(WriteFile, FailuresAreReportedInTheRecord) {
  TempDir dir;
  put(dir / "plain", "keep");
  EXPECT_EQ(call("write_file", {{"filePath", dir / "plain/x.txt"}, {"content", "x"}}).text,
            R"j({"success":false,"error":"Not a directory (os error 20)"})j");
  EXPECT_EQ(get(dir / "plain"), "keep");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(error_of(call("write_file", {{"filePath", dir / "folder"}, {"content", "x"}})),
            "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(WriteFile, KeepsPermissionBitsAndOwner) {
  TempDir dir;
  for (mode_t mode : {0600, 0640, 0755, 0604, 0664}) {
    const std::string path = dir / "m.txt";
    put(path, "old");
    ::chmod(path.c_str(), mode);
    EXPECT_EQ(call("write_file", {{"filePath", path}, {"content", "new"}}).text, kWriteOk);
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(get(path), "new");
    fs::remove(path);
  }
  // A new file gets the usual mode under the umask.
  const mode_t old_mask = ::umask(027);
  EXPECT_EQ(call("write_file", {{"filePath", dir / "new.txt"}, {"content", "n"}}).text, kWriteOk);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "new.txt"), 0640u);

  if (::geteuid() != 0) GTEST_SKIP() << "owner cases need root";
  put(dir / "theirs.txt", "old");
  ::chown((dir / "theirs.txt").c_str(), kNobody, kNobody);
  EXPECT_EQ(call("write_file", {{"filePath", dir / "theirs.txt"}, {"content", "new"}}).text, kWriteOk);
  struct stat st {};
  ::stat((dir / "theirs.txt").c_str(), &st);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(get(dir / "theirs.txt"), "new");
}

TEST(WriteFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "links");
  put(dir / "real/todo.txt", "old");
  ::chmod((dir / "real/todo.txt").c_str(), 0604);
  // links/outer -> inner (relative) -> ../real/todo.txt (relative to links/)
  fs::create_symlink("../real/todo.txt", dir / "links/inner");
  fs::create_symlink("inner", dir / "links/outer");
  EXPECT_EQ(call("write_file", {{"filePath", dir / "links/outer"}, {"content", "new"}}).text, kWriteOk);
  EXPECT_EQ(get(dir / "real/todo.txt"), "new");
  EXPECT_EQ(mode_of(dir / "real/todo.txt"), 0604u);
  EXPECT_TRUE(fs::is_symlink(dir / "links/outer"));
  EXPECT_EQ(fs::read_symlink(dir / "links/outer"), "inner");
  EXPECT_EQ(fs::read_symlink(dir / "links/inner"), "../real/todo.txt");
  EXPECT_EQ(names_in(dir / "links"), (std::set<std::string>{"inner", "outer"}));
  EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"todo.txt"});

  // A link whose target does not exist yet: the target is created.
  fs::create_symlink(dir / "real/later.txt", dir / "links/dangling");
  EXPECT_EQ(call("write_file", {{"filePath", dir / "links/dangling"}, {"content", "later"}}).text, kWriteOk);
  EXPECT_EQ(get(dir / "real/later.txt"), "later");
  EXPECT_TRUE(fs::is_symlink(dir / "links/dangling"));

  // A loop of links fails without creating anything.
  fs::create_symlink("loop2", dir / "links/loop1");
  fs::create_symlink("loop1", dir / "links/loop2");
  EXPECT_EQ(error_of(call("write_file", {{"filePath", dir / "links/loop1"}, {"content", "x"}})),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(names_in(dir / "links").size(), 5u);
}

// A file with a second hard link is written in place, so both names show
// the new text; a file with one name is still replaced whole.
TEST(WriteFile, HardLinkedFileKeepsEveryName) {
  TempDir dir;
  put(dir / "todo.txt", "old text, longer than the new one");
  ::chmod((dir / "todo.txt").c_str(), 0640);
  ASSERT_EQ(::link((dir / "todo.txt").c_str(), (dir / "backup.txt").c_str()), 0);
  EXPECT_EQ(call("write_file", {{"filePath", dir / "todo.txt"}, {"content", "new"}}).text, kWriteOk);
  EXPECT_EQ(get(dir / "todo.txt"), "new");
  EXPECT_EQ(get(dir / "backup.txt"), "new");
  EXPECT_EQ(fs::hard_link_count(dir / "todo.txt"), 2u);
  EXPECT_EQ(mode_of(dir / "todo.txt"), 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"backup.txt", "todo.txt"}));
}

// A write that fails part-way (the file size limit stops it here) leaves the
// old contents in place and no temporary file behind, whether the file is
// replaced whole or, having a second name, written in place.
TEST(WriteFile, FailedWriteLeavesTheOriginal) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked" : "one name");
    TempDir dir;
    const std::string path = dir / "todo.txt";
    const std::string original = "(A) keep me\nx done\n";
    put(path, original);
    std::set<std::string> names{"todo.txt"};
    if (linked) {
      ASSERT_EQ(::link(path.c_str(), (dir / "backup.txt").c_str()), 0);
      names.insert("backup.txt");
    }
    const std::string big(64 * 1024, 'z');
    const std::string answer = in_child(
        [&] { return call("write_file", {{"filePath", path}, {"content", big}}).text; },
        [] {
          ::signal(SIGXFSZ, SIG_IGN);
          struct rlimit limit {4096, 4096};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        },
        /*drop=*/false);
    EXPECT_EQ(answer, R"j({"success":false,"error":"File too large (os error 27)"})j");
    EXPECT_EQ(get(path), original);
    EXPECT_EQ(names_in(dir.path()), names);
  }
}

// A full disk (a small tmpfs mounted over the folder, in a child with a mount
// namespace of its own, so the mount goes with it): a hard-linked file,
// written in place, keeps its old bytes under both names when the new text
// does not fit, and still takes a new text that needs no more room.
TEST(WriteFile, FullDiskKeepsAHardLinkedFile) {
  TempDir dir;
  TempDir copies;  // the folder for copies of old bytes, on another disk
  const std::string original = std::string(8192, 'o') + "\n";
  const std::string answers = in_child(
      [&]() -> std::string {
        files::set_folder_for_copies(copies.path());
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("orv-test", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0)
          return "<no mount>";
        const std::string path = dir / "todo.txt";
        put(path, original);
        if (::link(path.c_str(), (dir / "backup.txt").c_str()) != 0) return "<no link>";
        {  // fill every block that is left
          const int filler = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          const std::string chunk(4096, 'f');
          while (::write(filler, chunk.data(), chunk.size()) > 0) {
          }
          const int err = errno;
          ::close(filler);
          if (err != ENOSPC) return "<not full>";
        }
        std::string out = call("write_file", {{"filePath", path}, {"content", std::string(64 * 1024, 'n')}}).text;
        out += "\n" + std::to_string(get(path) == original);
        out += std::to_string(get(dir / "backup.txt") == original);
        for (const auto& name : names_in(dir.path())) out += " " + name;
        out += "\n" + call("write_file", {{"filePath", path}, {"content", "short"}}).text;
        out += "\n" + get(dir / "backup.txt");
        return out;
      },
      {}, /*drop=*/false);
  if (answers == "<no mount>") GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(answers, std::string(R"j({"success":false,"error":"No space left on device (os error 28)"})j") +
                         "\n11 backup.txt filler todo.txt\n" + kWriteOk + "\nshort");
}

TEST(WriteFile, PermissionCases) {
  TempDir dir;
  // A folder the unprivileged user may write in, holding a read-only file of
  // theirs: refused, as the system refuses to open it for writing.
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  put(dir / "open/ro.txt", "keep");
  ::chmod((dir / "open/ro.txt").c_str(), 0444);
  give_away(dir / "open/ro.txt");
  // A folder they may not write in, holding a file they may write: written
  // in place, since no file can be added beside it.
  fs::create_directory(dir / "closed");
  put(dir / "closed/rw.txt", "old");
  ::chmod((dir / "closed/rw.txt").c_str(), 0666);
  give_away(dir / "closed/rw.txt");
  if (::geteuid() != 0) ::chmod((dir / "closed").c_str(), 0555);
  // The old bytes of a write in place are kept there meanwhile.
  fs::create_directory(dir / "copies");
  ::chmod((dir / "copies").c_str(), 0777);

  const std::string answers = in_child([&] {
    files::set_folder_for_copies(dir / "copies");
    return call("write_file", {{"filePath", dir / "open/ro.txt"}, {"content", "x"}}).text + "\n" +
           call("write_file", {{"filePath", dir / "closed/rw.txt"}, {"content", "new"}}).text + "\n" +
           call("write_file", {{"filePath", dir / "closed/other.txt"}, {"content", "x"}}).text;
  });
  EXPECT_EQ(answers, std::string(R"j({"success":false,"error":"Permission denied (os error 13)"})j") + "\n" + kWriteOk +
                         "\n" + R"j({"success":false,"error":"Permission denied (os error 13)"})j");
  EXPECT_EQ(get(dir / "open/ro.txt"), "keep");
  EXPECT_EQ(get(dir / "closed/rw.txt"), "new");
  EXPECT_EQ(names_in(dir / "open"), std::set<std::string>{"ro.txt"});
  EXPECT_EQ(names_in(dir / "closed"), std::set<std::string>{"rw.txt"});

  if (::geteuid() != 0) GTEST_SKIP() << "owner case needs root";
  // Someone else's writable file: the owner cannot be kept on a new file,
  // so it is written in place and stays theirs.
  put(dir / "open/roots.txt", "old");
  ::chmod((dir / "open/roots.txt").c_str(), 0666);
  EXPECT_EQ(in_child([&] {
              files::set_folder_for_copies(dir / "copies");
              return call("write_file", {{"filePath", dir / "open/roots.txt"}, {"content", "new"}}).text;
            }),
            kWriteOk);
  struct stat st {};
  ::stat((dir / "open/roots.txt").c_str(), &st);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(get(dir / "open/roots.txt"), "new");
}

// ---------------------------------------------------------------- mkdir

TEST(Mkdir, CreatesTheWholeChain) {
  TempDir dir;
  EXPECT_EQ(call("mkdir", {{"dirPath", dir / "a/b/c"}}).text, kWriteOk);
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_EQ(call("mkdir", {{"dirPath", dir / "a/b/c"}}).text, kWriteOk);  // exists already
  EXPECT_EQ(call("mkdir", {{"dirPath", dir / "a/x//y/"}}).text, kWriteOk);
  EXPECT_TRUE(fs::is_directory(dir / "a/x/y"));
  fs::create_directory_symlink(dir / "a/b", dir / "link");
  EXPECT_EQ(call("mkdir", {{"dirPath", dir / "link"}}).text, kWriteOk);  // a link to a folder counts
}

TEST(Mkdir, Failures) {
  TempDir dir;
  put(dir / "file", "keep");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir / "file", "File exists (os error 17)"},
      {dir / "file/sub", "Not a directory (os error 20)"},
      {dir / "file/sub/deeper", "Not a directory (os error 20)"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call("mkdir", {{"dirPath", c.path}});
    EXPECT_EQ(outcome.text, R"({"success":false,"error":")" + c.error + "\"}") << c.path;
  }
  EXPECT_EQ(get(dir / "file"), "keep");

  fs::create_directory(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  EXPECT_EQ(in_child([&] { return call("mkdir", {{"dirPath", dir / "ro/a/b"}}).text; }),
            R"j({"success":false,"error":"Permission denied (os error 13)"})j");
  EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

// ---------------------------------------------------------------- stat_file

void set_mtime(const std::string& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(StatFile, ModificationTimeAndSize) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  put(path, "hello");
  set_mtime(path, 951827696, 789999999);  // 2000-02-29 12:34:56.789999999 UTC
  EXPECT_EQ(file_arg("stat_file", path),
            R"j({"success":true,"stats":{"mtime_ms":951827696789,"mtime":"2000-02-29 12:34:56","size":5},"error":null})j");

  set_mtime(path, 0, 0);
  EXPECT_EQ(file_arg("stat_file", path),
            R"j({"success":true,"stats":{"mtime_ms":0,"mtime":"1970-01-01 00:00:00","size":5},"error":null})j");
  set_mtime(path, -2, 500000000);  // 1969-12-31 23:59:58.5
  EXPECT_EQ(file_arg("stat_file", path), R"j({"success":true,"stats":{"mtime_ms":0,"mtime":"","size":5},"error":null})j");
  set_mtime(path, -86400 * 365 * 30, 0);
  EXPECT_EQ(file_arg("stat_file", path), R"j({"success":true,"stats":{"mtime_ms":0,"mtime":"","size":5},"error":null})j");
  set_mtime(path, 13574563200, 1000000);  // 2400-02-29, within what ext4 stores
  EXPECT_EQ(file_arg("stat_file", path),
            R"j({"success":true,"stats":{"mtime_ms":13574563200001,"mtime":"2400-02-29 00:00:00","size":5},"error":null})j");

  // Links are followed; folders succeed too.
  fs::create_symlink(path, dir / "link");
  EXPECT_EQ(json::parse(file_arg("stat_file", dir / "link"))["stats"]["size"], 5);
  EXPECT_EQ(json::parse(file_arg("stat_file", dir.path()))["success"], true);

  EXPECT_EQ(file_arg("stat_file", dir / "missing"),
            R"j({"success":false,"stats":null,"error":"No such file or directory (os error 2)"})j");
}

TEST(StatFile, UtcTextOfSeconds) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {951827696, "2000-02-29 12:34:56"},
      {951868799, "2000-02-29 23:59:59"},
      {94694399, "1972-12-31 23:59:59"},
      {4107542399, "2100-02-28 23:59:59"},  // 2100 is no leap year
      {4107542400, "2100-03-01 00:00:00"},
      {13574563200, "2400-02-29 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
      {253402300800, "10000-01-01 00:00:00"},  // five-digit year, not cut
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::utc_text(c.seconds), c.text) << c.seconds;
}

// ---------------------------------------------------------------- file_exists

TEST(FileExists, FilesFoldersAndLinks) {
  TempDir dir;
  put(dir / "f", "");
  fs::create_symlink(dir / "f", dir / "good");
  fs::create_symlink(dir / "none", dir / "dangling");
  fs::create_directory(dir / "hidden");
  put(dir / "hidden/x", "");
  const struct {
    std::string path;
    const char* answer;
  } cases[] = {
      {dir / "f", "true"},     {dir.path(), "true"},      {dir / "good", "true"}, {dir / "none", "false"},
      {dir / "dangling", "false"}, {dir / "f/sub", "false"}, {"", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_arg("file_exists", c.path), c.answer) << c.path;
  ::chmod((dir / "hidden").c_str(), 0000);
  EXPECT_EQ(in_child([&] { return file_arg("file_exists", dir / "hidden/x"); }), "false");
}

// ---------------------------------------------------------------- delete_file

TEST(DeleteFile, RemovesOneFileOnly) {
  TempDir dir;
  put(dir / "f", "x");
  EXPECT_EQ(call("delete_file", {{"filePath", dir / "f"}}).text, "null");
  EXPECT_FALSE(fs::exists(dir / "f"));

  const Outcome missing = call("delete_file", {{"filePath", dir / "f"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No such file or directory (os error 2)");

  fs::create_directory(dir / "empty");
  const Outcome folder = call("delete_file", {{"filePath", dir / "empty"}});
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.text, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "empty"));

  put(dir / "target", "x");
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(call("delete_file", {{"filePath", dir / "link"}}).text, "null");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::exists(dir / "target"));
}

TEST(DeleteFile, ReadOnlyFileIsRemoved) {
  TempDir dir;
  fs::create_directory(dir / "mine");
  give_away(dir / "mine");
  put(dir / "mine/ro.txt", "x");
  ::chmod((dir / "mine/ro.txt").c_str(), 0444);
  give_away(dir / "mine/ro.txt");
  // And one in a folder the user may not change: refused.
  put(dir / "theirs.txt", "x");
  const std::string answers = in_child([&] {
    const Outcome mine = call("delete_file", {{"filePath", dir / "mine/ro.txt"}});
    const Outcome theirs = call("delete_file", {{"filePath", dir / "theirs.txt"}});
    return mine.text + "|" + (theirs.ok ? "ok" : "rejected") + ":" + theirs.text;
  });
  if (::geteuid() == 0) {
    EXPECT_EQ(answers, "null|rejected:Permission denied (os error 13)");
    EXPECT_TRUE(fs::exists(dir / "theirs.txt"));
  } else {
    EXPECT_EQ(answers.substr(0, 5), "null|");
  }
  EXPECT_FALSE(fs::exists(dir / "mine/ro.txt"));
}

// ---------------------------------------------------------------- NUL in a path

// The system would cut such a path at the NUL and act on another file.
TEST(NulInPath, EveryPathCommandRefusesIt) {
  TempDir dir;
  put(dir / "a", "keep");
  const std::string cut = dir / std::string("a\0.txt", 6);
  EXPECT_EQ(call("read_file", {{"filePath", cut}}).text,
            R"j({"success":false,"content":null,"error":"path contains a NUL character"})j");
  EXPECT_EQ(call("write_file", {{"filePath", cut}, {"content", "lost"}}).text,
            R"j({"success":false,"error":"path contains a NUL character"})j");
  EXPECT_EQ(call("mkdir", {{"dirPath", dir / std::string("d\0x", 3)}}).text,
            R"j({"success":false,"error":"path contains a NUL character"})j");
  EXPECT_EQ(call("stat_file", {{"filePath", cut}}).text,
            R"j({"success":false,"stats":null,"error":"path contains a NUL character"})j");
  EXPECT_EQ(call("file_exists", {{"filePath", cut}}).text, "false");
  const Outcome deleted = call("delete_file", {{"filePath", cut}});
  EXPECT_FALSE(deleted.ok);
  EXPECT_EQ(deleted.text, "path contains a NUL character");
  EXPECT_EQ(get(dir / "a"), "keep");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a"});
}

}  // namespace
}  // namespace orv::test
