// Pure helpers of the engine: names, times, UTF-8, entity tags.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/os_error.h"
#include "base/utf8.h"
#include "support/dav_servers.h"
#include "sync/local_files.h"
#include "sync/names.h"
#include "webdav/text.h"

namespace orv {
using namespace sync;
namespace {

// Reads the case table from the source tree's JSON file, so this engine and the page are held to
// the same mapping. Each case pairs a "remote" name with the "local" name that
// local_name_from_remote must return, and a failing remote name is printed with the failure.
TEST(SyncNames, LocalNameFromRemoteFollowsTheSharedTable) {
  // The page names mirror files from the same table (web/store/mirror.test.ts).
  std::ifstream in(ORV_SOURCE_DIR "/web/store/test/server-name-cases.json");
  ASSERT_TRUE(in) << "missing server-name-cases.json";
  nlohmann::json cases = nlohmann::json::parse(in)["cases"];
  // Requiring more than ten cases stops an empty or cut-short table from passing, since a loop
  // over no cases checks nothing.
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    std::string remote = c["remote"];
    EXPECT_EQ(local_name_from_remote(remote), c["local"].get<std::string>()) << remote;
  }
}

TEST(SyncNames, SanitizeReplacesOnlyForbiddenCharacters) {
  // Each forbidden character becomes exactly one underscore: the quote, star, slash, colon, angle
  // brackets, question mark, backslash, bar and the control bytes 0x01 and 0x1f. The length is
  // unchanged.
  EXPECT_EQ(sanitize_file_name("a\"b*c/d:e<f>g?h\\i|j\x01k\x1fl"), "a_b_c_d_e_f_g_h_i_j_k_l");
  // Non-ASCII letters, the other punctuation and DEL (0x7f) pass through untouched, so only the
  // listed characters are replaced.
  EXPECT_EQ(sanitize_file_name("Ünï cödé ~!@#$%^&()[]{}'\x7f.txt"), "Ünï cödé ~!@#$%^&()[]{}'\x7f.txt");
}

TEST(SyncNames, ConflictNamesAndStems) {
  // Only the exact lowercase marker ".conflict-" counts, and a bare marker is enough. A capital C
  // or a hyphen in place of the dot does not match.
  EXPECT_TRUE(is_conflict_name("a.conflict-20260101-000000.txt"));
  EXPECT_TRUE(is_conflict_name(".conflict-"));
  EXPECT_FALSE(is_conflict_name("a.Conflict-1.txt"));
  EXPECT_FALSE(is_conflict_name("a-conflict-1.txt"));
  // A lowercase ".txt" is stripped again and again: "a.txt.txt" gives "a", but "a.TXT.txt" loses
  // only the last one. An uppercase ".TXT" stays, and ".txt" leaves an empty stem.
  const std::pair<std::string, std::string> stems[] = {
      {"a.txt", "a"}, {"a.txt.txt", "a"}, {"Notes.TXT", "Notes.TXT"}, {".txt", ""}, {"a.TXT.txt", "a.TXT"}};
  for (const auto& [in, out] : stems) EXPECT_EQ(conflict_stem(in), out) << in;
}

TEST(SyncNames, ConflictCopyNames) {
  // The engine's copies and the ones the page keeps share stem and stamp and
  // differ in how a taken name is followed.
  const std::string at = "20260102-030405";
  struct Case {
    std::string name;
    unsigned taken;
    CopyNumbering numbering;
    std::string copy;
  };
  // Each copy is stem, ".conflict-", stamp, an optional counter, then ".txt". With taken = 0 there
  // is no counter. Engine copies add "-" and taken+1 (1 → "-2", 9998 → "-9999"), while page copies
  // add "." and taken itself (1 → ".1"). A name that already holds the marker is wrapped again,
  // not unwrapped.
  const Case cases[] = {
      {"a.txt", 0, kEngineCopies, "a.conflict-20260102-030405.txt"},
      {"a.txt", 1, kEngineCopies, "a.conflict-20260102-030405-2.txt"},
      {"a.txt", 9998, kEngineCopies, "a.conflict-20260102-030405-9999.txt"},
      {"a.txt", 0, kPageCopies, "a.conflict-20260102-030405.txt"},
      {"a.txt", 1, kPageCopies, "a.conflict-20260102-030405.1.txt"},
      {"a.txt", 99, kPageCopies, "a.conflict-20260102-030405.99.txt"},
      {"a.txt.txt", 2, kPageCopies, "a.conflict-20260102-030405.2.txt"},
      {"Notes.TXT", 0, kPageCopies, "Notes.TXT.conflict-20260102-030405.txt"},
      {".txt", 0, kEngineCopies, ".conflict-20260102-030405.txt"},
      {"", 0, kPageCopies, ".conflict-20260102-030405.txt"},
      {"a.conflict-x.txt", 0, kEngineCopies, "a.conflict-x.conflict-20260102-030405.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_copy_name(c.name, at, c.taken, c.numbering), c.copy) << c.name;
}

TEST(SyncNames, ConflictCopyTakesTheFirstFreeNameAndReplacesNothing) {
  test::TempDir dir;
  const std::string at = "20260102-030405";
  // With this numbering the candidates shown are the unnumbered name, then ".1" and ".2". When all
  // three exist, the write fails with EEXIST.
  const CopyNumbering three{'.', 1, 3};
  auto write = [&](const std::string& text) {
    return write_conflict_copy(dir.path() + "/", "a.txt", at, three, {}, text);
  };
  // The unnumbered copy already exists, so the first write has to move on to ".1".
  std::ofstream(dir.path() + "/a.conflict-" + at + ".txt") << "earlier";
  auto first = write("one");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), "a.conflict-" + at + ".1.txt");
  EXPECT_EQ(write("two").value(), "a.conflict-" + at + ".2.txt");
  auto full = write("three");
  EXPECT_FALSE(full);
  EXPECT_EQ(full.error(), os_error_text(EEXIST));
  auto text = [&](const std::string& name) {
    std::ifstream in(dir.path() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The earlier file and the first copy keep their texts, so no later write replaced an existing
  // name.
  EXPECT_EQ(text("a.conflict-" + at + ".txt"), "earlier");
  EXPECT_EQ(text("a.conflict-" + at + ".1.txt"), "one");
  // Another failure stops at once.
  auto missing = write_conflict_copy(dir.path() + "/none/", "a.txt", at, three, {}, "x");
  // Only EEXIST moves on to the next candidate. A missing folder returns ENOENT on the first try.
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

TEST(SyncNames, ConflictTimestampsOfFixedInstants) {
  using namespace std::chrono;
  // The epoch gives 19700101-000000, and 1999 ms truncates to second 1. 2^31 seconds, past the
  // signed 32-bit range, still converts. Any instant before 1970, even -1 ms, is clamped to the
  // epoch stamp rather than rounded down to 1969.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {system_clock::time_point{}, "19700101-000000"},
      {system_clock::time_point{milliseconds(1999)}, "19700101-000001"},  // seconds are truncated
      {system_clock::time_point{seconds(784887151)}, "19941115-081231"},
      {system_clock::time_point{seconds(951868799)}, "20000229-235959"},  // a leap day, one second before midnight
      {system_clock::time_point{seconds(2147483648)}, "20380119-031408"},
      {system_clock::time_point{seconds(4102444799)}, "20991231-235959"},
      {system_clock::time_point{seconds(-1)}, "19700101-000000"},  // clocks before 1970
      {system_clock::time_point{milliseconds(-1)}, "19700101-000000"},
  };
  for (const auto& [when, stamp] : cases) EXPECT_EQ(conflict_timestamp(when), stamp) << stamp;
}

TEST(SyncNames, FileMtimeMs) {
  test::TempDir dir;
  std::string f = dir.path() + "/a.txt";
  std::ofstream(f) << "x";
  // Sets both access and modification time to s seconds plus ns nanoseconds.
  auto set = [&](time_t s, long ns) {
    timespec ts[2] = {{s, ns}, {s, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
  };
  set(1234, 567891234);
  // 1234 s plus 567891234 ns gives 1234567 ms: the nanoseconds are truncated to whole
  // milliseconds, not rounded.
  EXPECT_EQ(file_mtime_ms(f), 1234567u);
  // Symbolic links are followed.
  ASSERT_EQ(::symlink(f.c_str(), (dir.path() + "/l.txt").c_str()), 0);
  EXPECT_EQ(file_mtime_ms(dir.path() + "/l.txt"), 1234567u);
  set(-5, 0);
  // A time before the epoch reads as 0, the same as a missing file on the next line.
  EXPECT_EQ(file_mtime_ms(f), 0u);
  EXPECT_EQ(file_mtime_ms(dir.path() + "/missing.txt"), 0u);
}

TEST(SyncNames, KeysMissingFromBoth) {
  std::unordered_map<std::string, StoredState> files{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}};
  // Keeps keys of `files` found in neither list. "x" is not in the map, so it never appears. The
  // map is unordered, hence the sort before comparing.
  auto gone = keys_missing_from_both(files, {"a", "x"}, {"b"});
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<std::string>{"c", "d"}));
}

TEST(SyncNames, EntityTagsCompareWeakly) {
  EXPECT_TRUE(etags_match("\"abc\"", "\"abc\""));
  EXPECT_TRUE(etags_match("W/\"abc\"", "\"abc\""));
  EXPECT_TRUE(etags_match("\"abc\"", "W/\"abc\""));
  EXPECT_FALSE(etags_match("\"abc\"", "\"abd\""));
  // A "W/" prefix on either side is ignored, but only in capitals: "w/" makes the tags differ.
  EXPECT_FALSE(etags_match("w/\"abc\"", "\"abc\""));
}

TEST(SyncNames, PercentEncodeName) {
  EXPECT_EQ(percent_encode_all("notes.txt"), "notes%2Etxt");
  EXPECT_EQ(percent_encode_all("my list.txt"), "my%20list%2Etxt");
  // Every byte except ASCII letters and digits is encoded, including ".", "-", "_" and "~", with
  // uppercase hex. Multibyte UTF-8 is encoded byte by byte.
  EXPECT_EQ(percent_encode_all("a-_~Z9.txt"), "a%2D%5F%7EZ9%2Etxt");
  EXPECT_EQ(percent_encode_all("за"), "%D0%B7%D0%B0");
}

TEST(SyncNames, Utf8) {
  // Embedded NUL bytes and four-byte sequences are valid. Overlong forms, surrogates, code points
  // above U+10FFFF, cut-short sequences, 0xFF and a lone continuation byte are rejected.
  const std::pair<std::string, bool> valid[] = {
      {"", true},           {std::string("a\0b", 3), true}, {"зам", true},         {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},  {"\xED\xA0\x80", false},       {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},
      {"\xFF", false},      {"\x80", false},
  };
  for (const auto& [s, ok] : valid) EXPECT_EQ(is_valid_utf8(s), ok) << testing::PrintToString(s);
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A cut-short but otherwise valid prefix becomes one U+FFFD. On the next line, the overlong pair
  // gives one replacement per byte.
  EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_lossy("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The system's message is followed by the errno number in parentheses.
TEST(SyncNames, OsErrorText) { EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)"); }

}  // namespace
}  // namespace orv
