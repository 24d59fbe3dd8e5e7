// The state file's text form, its strict reader and its atomic save, and
// the JSON form of a run's result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/dav_servers.h"
#include "sync/state.h"

namespace orv {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Only the three given fields are set; local_unsent and remote_size keep their defaults.
StoredState state(std::optional<std::string> etag, std::optional<std::uint64_t> rt, std::optional<std::uint64_t> lt) {
  StoredState s;
  s.remote_etag = std::move(etag);
  s.remote_mtime_ms = rt;
  s.local_mtime_ms = lt;
  return s;
}

TEST(SyncStateText, EmptyStateIsThreeLinesAndReadsBack) {
  SyncManifest m;
  // An empty map prints as "{}" on the same line as its key, with two-space indent and no trailing
  // newline.
  EXPECT_EQ(sync_manifest_text(m), "{\n  \"files\": {}\n}");
  auto back = parse_sync_manifest(sync_manifest_text(m));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->files.empty());
}

TEST(SyncStateText, EntriesAreWrittenInFieldOrderWithNulls) {
  SyncManifest m;
  // Absent optionals are written as null, the fields in order etag, remote time, local time. A
  // non-ASCII key is written as its raw bytes.
  m.files["заметки.txt"] = state(std::nullopt, std::nullopt, 1700000000123u);
  EXPECT_EQ(sync_manifest_text(m),
            "{\n"
            "  \"files\": {\n"
            "    \"заметки.txt\": {\n"
            "      \"remote_etag\": null,\n"
            "      \"remote_mtime_ms\": null,\n"
            "      \"local_mtime_ms\": 1700000000123\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(parse_sync_manifest(sync_manifest_text(m)), m);
}

TEST(SyncStateText, FullStateWithOriginAndPendingMarkRoundTrips) {
  SyncManifest m;
  // 18446744073709551615 is the largest uint64 value. The tag holds a quote and a backslash, so
  // escaping must round-trip.
  m.files["a.txt"] = state("\"e\\1\"", 18446744073709551615u, 0u);
  m.files["b.txt"] = state("W/\"x\"", 5u, 6u);
  m.files["b.txt"].local_unsent = true;
  m.files["b.txt"].remote_size = 24;
  m.origin = SyncOrigin{"https://host/dav", "/", "/home/u/notes-sync"};
  std::string text = sync_manifest_text(m);
  EXPECT_NE(text.find("\n  \"origin\": {\n    \"base_url\": \"https://host/dav\",\n"), std::string::npos) << text;
  // remote_size and local_unsent follow local_mtime_ms, in that order.
  EXPECT_NE(text.find("\"local_mtime_ms\": 6,\n      \"remote_size\": 24,\n      \"local_unsent\": true\n"),
            std::string::npos)
      << text;
  // The saved text ends at the closing brace, with no trailing newline.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(parse_sync_manifest(text), m);
}

struct ReadCase {
  const char* label;
  std::string text;
  bool valid;
};

TEST(SyncStateRead, RejectsEveryDefectAndPassesOverUnknownKeys) {
  // Times and sizes must be plain non-negative integers that fit in 64 bits: "-0", "1.0" and
  // exponents fail. A repeated field or "files" key fails. The array form is one outer array
  // holding one object of three-element entries. A byte-order mark, comments or a second value
  // fail. Unknown keys are skipped at any depth but must still be valid JSON.
  const ReadCase cases[] = {
      {"etag only", R"({"files":{"a.txt":{"remote_etag":"\"e\""}}})", true},
      {"etag twice", R"({"files":{"a.txt":{"remote_etag":"\"e\"","remote_etag":"\"f\""}}})", false},
      {"negative time", R"({"files":{"a.txt":{"local_mtime_ms":-1}}})", false},
      {"minus zero", R"({"files":{"a.txt":{"local_mtime_ms":-0}}})", false},
      {"fraction", R"({"files":{"a.txt":{"local_mtime_ms":1.5}}})", false},
      {"exponent", R"({"files":{"a.txt":{"remote_mtime_ms":1e3}}})", false},
      {"whole float", R"({"files":{"a.txt":{"remote_mtime_ms":1.0}}})", false},
      {"largest time", R"({"files":{"a.txt":{"remote_mtime_ms":18446744073709551615}}})", true},
      {"time too large", R"({"files":{"a.txt":{"remote_mtime_ms":18446744073709551616}}})", false},
      {"time as text", R"({"files":{"a.txt":{"remote_mtime_ms":"5"}}})", false},
      {"etag as number", R"({"files":{"a.txt":{"remote_etag":5}}})", false},
      {"pending mark not boolean", R"({"files":{"a.txt":{"local_unsent":1}}})", false},
      {"size", R"({"files":{"a.txt":{"remote_size":0}}})", true},
      {"size twice", R"({"files":{"a.txt":{"remote_size":1,"remote_size":1}}})", false},
      {"negative size", R"({"files":{"a.txt":{"remote_size":-1}}})", false},
      {"size as text", R"({"files":{"a.txt":{"remote_size":"1"}}})", false},
      {"outer array", R"([{"a.txt":["\"e\"",1,2]}])", true},
      {"outer array of two", R"([{},{}])", false},
      {"empty outer array", R"([])", false},
      {"entry array of two", R"({"files":{"a.txt":["\"e\"",1]}})", false},
      {"entry array of four", R"({"files":{"a.txt":[null,1,2,3]}})", false},
      {"entry neither object nor array", R"({"files":{"a.txt":null}})", false},
      {"files twice", R"({"files":{},"files":{}})", false},
      {"files missing", R"({"other":{}})", false},
      {"files not an object", R"({"files":[]})", false},
      {"scalar", "5", false},
      {"empty text", "", false},
      {"blanks only", " \n", false},
      {"second value", R"({"files":{}} {"files":{}})", false},
      {"cut short", R"({"files":{"a.txt":{"remote_etag":)", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"files\":{}}", false},
      {"white space around", " \t\r\n{\"files\":{}}\r\n \t", true},
      {"unknown keys anywhere", R"({"x":[1,{"y":null}],"files":{"a.txt":{"z":{"w":[]},"local_mtime_ms":3}},"q":1.5})", true},
      {"unknown key with bad JSON", R"({"x":[1,],"files":{}})", false},
      {"comment", "{\"files\":{}} // c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sync_manifest(c.text).has_value(), c.valid) << c.label;
}

TEST(SyncStateRead, ValuesAreReadAsWritten) {
  auto m = parse_sync_manifest(std::string(R"({"files":{"a.txt":{"remote_etag":"\"e\""}}})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->files.at("a.txt"), state("\"e\"", std::nullopt, std::nullopt));

  // The three array elements are read as etag, remote time, local time, and this form has no
  // origin.
  m = parse_sync_manifest(std::string(R"([{"a.txt":["\"e\"",1,2]}])"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->files.at("a.txt"), state("\"e\"", 1u, 2u));
  EXPECT_FALSE(m->origin);

  // A repeated file name is accepted, unlike a repeated field: the later entry wins and one entry
  // remains.
  m = parse_sync_manifest(std::string(R"({"files":{"a.txt":{"local_mtime_ms":1},"a.txt":{"local_mtime_ms":2}}})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->files.size(), 1u);
  EXPECT_EQ(m->files.at("a.txt").local_mtime_ms, 2u);

  // An absent text, as opposed to an empty one, yields no manifest.
  EXPECT_FALSE(parse_sync_manifest(std::optional<std::string>()));
}

TEST(SyncStateRead, MalformedOriginOnlyMakesTheOriginUnknown) {
  // A bad origin — not an object, a missing or non-string local_dir, or given twice — only clears
  // origin. Unlike a repeated "files", it does not reject the whole file.
  const char* texts[] = {
      R"({"files":{},"origin":"x"})",
      R"({"files":{},"origin":{"base_url":"a","remote_dir":"/"}})",
      R"({"files":{},"origin":{"base_url":"a","remote_dir":"/","local_dir":5}})",
      R"({"files":{},"origin":{"base_url":"a","remote_dir":"/","local_dir":"l"},"origin":{"base_url":"a","remote_dir":"/","local_dir":"l"}})",
  };
  for (const char* t : texts) {
    auto m = parse_sync_manifest(std::string(t));
    ASSERT_TRUE(m) << t;
    EXPECT_FALSE(m->origin) << t;
  }
}

TEST(SyncStateSave, ReplacesTheFileThroughTheTemporary) {
  test::TempDir dir;
  std::string path = dir.path() + "/sync-state.json";
  SyncManifest m;
  m.files["a.txt"] = state("\"1\"", 2u, 3u);
  // The temporary next to the target is gone after a successful save.
  ASSERT_TRUE(save_sync_manifest(path, m));
  EXPECT_EQ(slurp(path), sync_manifest_text(m));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/sync-state.json.tmp"));

  m.files.clear();
  ASSERT_TRUE(save_sync_manifest(path, m));
  EXPECT_EQ(slurp(path), "{\n  \"files\": {}\n}");
}

TEST(SyncStateSave, FailureLeavesThePreviousFile) {
  test::TempDir dir;
  std::string path = dir.path() + "/sync-state.json";
  {
    std::ofstream(path) << "old";
  }
  // A folder where the temporary should go makes the write fail.
  std::filesystem::create_directory(dir.path() + "/sync-state.json.tmp");
  EXPECT_FALSE(save_sync_manifest(path, SyncManifest{}));
  EXPECT_EQ(slurp(path), "old");
  EXPECT_FALSE(save_sync_manifest(dir.path() + "/missing/sync-state.json", SyncManifest{}));
}

TEST(SyncResultJson, KeysInOrderWithoutWhiteSpace) {
  // Keys always come in this order with no spaces. Quotes are escaped and non-ASCII text is kept
  // as raw bytes.
  EXPECT_EQ(sync_result_json(SyncResult{}), R"({"pushed":[],"pulled":[],"conflicts":[],"deleted":[],"errors":[]})");
  SyncResult r;
  r.pushed = {"a.txt", "b \"q\".txt"};
  r.conflicts = {"c.txt (удалённая версия сохранена как c.conflict-20260101-000000.txt)"};
  r.errors = {"read d.txt: HTTP 404: Not Found"};
  EXPECT_EQ(sync_result_json(r),
            R"j({"pushed":["a.txt","b \"q\".txt"],"pulled":[],"conflicts":["c.txt (удалённая версия сохранена как c.conflict-20260101-000000.txt)"],"deleted":[],"errors":["read d.txt: HTTP 404: Not Found"]})j");
  // Files left for the page's merge come last, and only when there are any.
  SyncResult m;
  m.merge = {"todo.txt"};
  // The "merge" key comes last and appears only when the list is non-empty.
  EXPECT_EQ(sync_result_json(m), R"({"pushed":[],"pulled":[],"conflicts":[],"deleted":[],"errors":[],"merge":["todo.txt"]})");
}

}  // namespace
}  // namespace orv
