// The geometry file: strict reading, compact writing, whole-file replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "shell/win_state.h"

namespace fs = std::filesystem;
using orv::WinState;

namespace {

// One table row: the raw file text, and either the state it must read to or nullopt when the
// reader must reject that text.
struct ReadCase {
  std::string text;
  std::optional<WinState> expected;
};

class ReadWinState : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadWinState, FollowsTheReadingRules) {
  const ReadCase& c = GetParam();
  // The whole std::string is passed, so rows that carry bytes after an embedded NUL test that the
  // reader looks past it.
  std::optional<WinState> got = orv::read_win_state(c.text);
  // Presence is compared first, so a mismatch stops the test before *c.expected would be
  // dereferenced on an empty optional.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
  if (got) {
    EXPECT_EQ(*got, *c.expected) << c.text;
  }
}

// Most accepted rows share this geometry, so those rows differ only in how the same four numbers
// are spelled.
const WinState k10{10, 20, 800, 600};

// Each Values entry becomes its own test instance. The instances are named only by index, so each
// assertion also streams the input text.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadWinState,
    testing::Values(
        // accepted
        ReadCase{R"({"x":10,"y":20,"w":800,"h":600})", k10},
        ReadCase{R"({"x":10,"y":20,"w":800,"h":600,"extra":true})", k10},
        ReadCase{R"({"h":600,"extra":{"x":[1,{"y":2}]},"w":800,"y":20,"x":10})", k10},
        ReadCase{R"({"extra":1,"extra":2,"x":10,"y":20,"w":800,"h":600})", k10},
        ReadCase{"[10,20,800,600]", k10},
        ReadCase{" \r\n\t[10,20,800,600]\n ", k10},
        ReadCase{R"({"\u0078":10,"y":20,"w":800,"h":600})", k10},
        ReadCase{R"({"x":-2147483648,"y":2147483647,"w":0,"h":4294967295})",
                 WinState{INT32_MIN, INT32_MAX, 0, UINT32_MAX}},
        ReadCase{R"({"x":-0,"y":0,"w":1400,"h":900})", WinState{0, 0, 1400, 900}},
        // unusable
        ReadCase{R"({"x":10,"y":20,"w":800})", std::nullopt},
        ReadCase{R"({"x":10,"x":11,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":10,"y":20,"w":-800,"h":600})", std::nullopt},
        ReadCase{R"({"x":10,"y":20,"w":800,"h":600}x)", std::nullopt},
        ReadCase{R"({"x":10,"y":20,"w":800,"h":600}{})", std::nullopt},
        ReadCase{R"({"X":10,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":10.5,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":10.0,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":1e1,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":"10","y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":null,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":true,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":[10],"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":{},"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":2147483648,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":-2147483649,"y":20,"w":800,"h":600})", std::nullopt},
        ReadCase{R"({"x":10,"y":20,"w":4294967296,"h":600})", std::nullopt},
        ReadCase{R"({"x":10,"y":20,"w":800,"h":99999999999999999999999})", std::nullopt},
        ReadCase{"[10,20,800]", std::nullopt},
        ReadCase{"[10,20,800,600,0]", std::nullopt},
        ReadCase{"[10,20,[800],600]", std::nullopt},
        ReadCase{"[10,20,-1,600]", std::nullopt},
        ReadCase{"\xEF\xBB\xBF[10,20,800,600]", std::nullopt},
        // A NUL byte ends the input for the JSON library: what follows must
        // still count.
        ReadCase{std::string("[10,20,800,600]\0", 16), std::nullopt},
        ReadCase{std::string(R"({"x":10,"y":20,"w":800,"h":600})" "\0junk", 36), std::nullopt},
        ReadCase{std::string("[10,20,800,600] \0 ", 18), std::nullopt},
        ReadCase{R"({"x":10,"y":20,"w":800,"h":600)", std::nullopt},
        ReadCase{"// c\n[10,20,800,600]", std::nullopt},
        ReadCase{"10", std::nullopt},
        ReadCase{"", std::nullopt},
        ReadCase{"{}", std::nullopt}));

// Writing must give exactly the keys x, y, w and h in that order, with no spaces. The limits of
// the signed x and y and of the unsigned w and h must survive a write followed by a read.
TEST(WriteWinState, IsCompactWithKeysInOrder) {
  EXPECT_EQ(orv::write_win_state({-7, 0, 1400, 900}), R"({"x":-7,"y":0,"w":1400,"h":900})");
  WinState extremes{INT32_MIN, INT32_MAX, 0, UINT32_MAX};
  std::string text = orv::write_win_state(extremes);
  EXPECT_EQ(text, R"({"x":-2147483648,"y":2147483647,"w":0,"h":4294967295})");
  EXPECT_EQ(orv::read_win_state(text), extremes);
}

class SaveWinState : public testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX suffix in place, so each test gets a fresh folder, and the file
  // path inside it does not exist yet.
  void SetUp() override {
    char tmpl[] = "/tmp/orv-winstate-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "window-state.json").string();
  }
  // remove_all also clears any stray temporary file that a save might leave in the folder.
  void TearDown() override { fs::remove_all(dir_); }

  // Reads everything from the stream's current position. For a stream held open across saves, this
  // is the text of the file that was open when the stream was opened.
  static std::string slurp(std::istream& in) {
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string contents() {
    std::ifstream in(path_, std::ios::binary);
    return slurp(in);
  }
  // Counts every entry in the folder. A count of one after a save means no temporary file stayed
  // next to the target.
  size_t entries() { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }

  fs::path dir_;
  std::string path_;
};

TEST_F(SaveWinState, WritesAndReplacesTheWholeFile) {
  {
    // The old text is longer than the new text, so leftover bytes would show if the save wrote
    // over the file without shortening it.
    std::ofstream(path_) << R"({"x":1,"y":2,"w":3,"h":4,"a very long extra key":"padding padding padding"})";
  }
  ASSERT_TRUE(orv::save_win_state(path_, {5, 6, 700, 800}));
  EXPECT_EQ(contents(), R"({"x":5,"y":6,"w":700,"h":800})");
  EXPECT_EQ(entries(), 1u) << "no temporary file may stay behind";
}

// The old file is never truncated or written over in place: a reader that
// opened it before the save (as the file stands when a crash interrupts a
// write) still sees the old text whole, and the new text arrives by rename.
TEST_F(SaveWinState, NeverWritesOverTheOldFileInPlace) {
  const std::string old_text = R"({"x":1,"y":2,"w":3,"h":4})";
  { std::ofstream(path_) << old_text; }
  // Opened before the saves. On POSIX, a file that is replaced stays readable through an open
  // descriptor, while a write in place would change what this stream reads.
  std::ifstream held(path_, std::ios::binary);
  ASSERT_TRUE(held.good());
  // Fifty saves with values tied to i. Only the last one, i = 49, giving {49, -49, 1049, 2049},
  // may be in the file afterwards.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(orv::save_win_state(path_, {i, -i, 1000u + i, 2000u + i}));
  EXPECT_EQ(slurp(held), old_text);
  EXPECT_EQ(orv::read_win_state(contents()), (WinState{49, -49, 1049, 2049}));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveWinState, FailsQuietlyWithoutTheFolder) {
  // The parent folder not-yet does not exist, so the save has nowhere to create the file.
  std::string missing = (dir_ / "not-yet" / "window-state.json").string();
  EXPECT_FALSE(orv::save_win_state(missing, {1, 2, 3, 4}));
  EXPECT_FALSE(fs::exists(dir_ / "not-yet")) << "the folder is never created for this file";
}

// The folder cannot be written: the save fails and the old file stays. Run
// in a child without privileges, since root may write anywhere.
TEST_F(SaveWinState, KeepsTheOldFileWhenTheWriteFails) {
  const std::string old_text = R"({"x":1,"y":2,"w":3,"h":4})";
  { std::ofstream(path_) << old_text; }
  // Mode 0555 blocks the creation of any new entry in the folder, including a temporary file,
  // while the existing file stays readable.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root is not held to permission bits, so the child first switches to a non-root group and
    // user. Exit code 2 marks a failed switch, kept apart from 1, which means the save wrongly
    // succeeded.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(orv::save_win_state(path_, {5, 6, 7, 8}) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write permission is restored before any assertion can return, so TearDown can still remove the
  // folder.
  chmod(dir_.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero means the child saw save_win_state return false.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report failure";
  EXPECT_EQ(contents(), old_text);
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
