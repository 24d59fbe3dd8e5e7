// The dispatcher's table: names, argument reading (types, order, extra
// keys), injected parameters, and inline versus worker answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/names.h"
#include "test_host.h"

namespace orv::test {
namespace {

using json = nlohmann::json;

enum class Kind { text, flag };
struct Key {
  const char* name;
  Kind kind;
};
struct Entry {
  const char* command;
  bool async;
  std::vector<Key> keys;
};

const Key kUrl{"url", Kind::text}, kUser{"username", Kind::text}, kPass{"password", Kind::text},
    kRemote{"remotePath", Kind::text}, kCerts{"allowInvalidCerts", Kind::flag};

// Every command with its JSON arguments in reading order.
const std::vector<Entry> kTable = {
    {"mkdir", false, {{"dirPath", Kind::text}}},
    {"read_file", true, {{"filePath", Kind::text}}},
    {"write_file", false, {{"filePath", Kind::text}, {"content", Kind::text}}},
    {"stat_file", false, {{"filePath", Kind::text}}},
    {"file_exists", false, {{"filePath", Kind::text}}},
    {"delete_file", false, {{"filePath", Kind::text}}},
    {"keep_copy_beside", false, {{"filePath", Kind::text}, {"content", Kind::text}}},
    {"sync_local_name", false, {{"remoteName", Kind::text}}},
    {"get_app_data_path", false, {}},
    {"get_temp_path", false, {}},
    {"open_devtools", false, {}},
    {"force_close", false, {}},
    {"set_always_on_top", false, {{"alwaysOnTop", Kind::flag}}},
    {"set_hotkeys", false, {{"taskShortcut", Kind::text}, {"noteShortcut", Kind::text}}},
    {"webdav_password_save", true, {kUser, kPass}},
    {"webdav_password_load", true, {kUser}},
    {"webdav_password_delete", true, {kUser}},
    {"webdav_list", true, {kUrl, kUser, kPass, kRemote, kCerts}},
    {"webdav_read", true, {kUrl, kUser, kPass, kRemote, kCerts}},
    {"webdav_write", true, {kUrl, kUser, kPass, kRemote, {"content", Kind::text}, kCerts}},
    {"webdav_mkdir", true, {kUrl, kUser, kPass, kRemote, kCerts}},
    {"webdav_delete", true, {kUrl, kUser, kPass, kRemote, kCerts}},
    {"sync_all", true, {kUrl, kUser, kPass, {"remoteDir", Kind::text}, {"localDir", Kind::text}, kCerts}},
};

// A value of the right type that no body could act on if it ever ran.
json good_value(const Key& key) { return key.kind == Kind::flag ? json(false) : json("/nonexistent/orv-dispatch"); }

// Sends a call and returns its answer, releasing a held worker task only
// after checking that the dispatcher returned without answering.
Outcome answer_of(TestApp& app, TestWindow& window, const Entry& entry, const std::string& args) {
  app.hold_tasks = true;
  Call call = send(app, window, entry.command, args);
  EXPECT_TRUE(call.handled) << entry.command;
  if (entry.async) {
    EXPECT_FALSE(call.answered_inline) << entry.command;
    EXPECT_EQ(app.held_count(), 1u) << entry.command;
    app.release_held();
  } else {
    EXPECT_TRUE(call.answered_inline) << entry.command;
    EXPECT_EQ(app.held_count(), 0u) << entry.command;
  }
  auto outcome = call.wait();
  EXPECT_TRUE(outcome.has_value()) << entry.command;
  return outcome.value_or(Outcome::error("<no answer>"));
}

// A new empty folder below /tmp (a path that never exists when none can be made).
std::string fresh_dir() {
  char dir_template[] = "/tmp/orv-dispatch-XXXXXX";
  if (mkdtemp(dir_template) != nullptr) return dir_template;
  ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  return "/nonexistent/orv-dispatch";
}

TEST(Dispatch, UnknownNamesAreNotHandled) {
  TestApp app;
  TestWindow window;
  for (const char* name : {"Read_file", "READ_FILE", "read_file ", " read_file", "read_fil", "read_files",
                           "Sync_All", "webdav-list", "", "invoke_handler"}) {
    Call call = send(app, window, name, "{}");
    EXPECT_FALSE(call.handled) << name;
    EXPECT_EQ(call.answer_count(), 0u) << name;
  }
  EXPECT_EQ(app.spawned, 0);
}

// For every command and every key: the key missing, of the other type, or
// null stops the call with a message naming the command and that key, after
// the keys before it were accepted; the body never runs.
TEST(Dispatch, FirstMissingOrMistypedArgumentIsRejectedInTableOrder) {
  TestApp app;
  TestWindow window;
  for (const Entry& entry : kTable) {
    for (size_t i = 0; i < entry.keys.size(); ++i) {
      json before = json::object();
      for (size_t k = 0; k < i; ++k) before[entry.keys[k].name] = good_value(entry.keys[k]);
      const Key& key = entry.keys[i];
      const std::string type = key.kind == Kind::text ? "a string" : "a boolean";
      // A later key given wrongly too: only the first bad one is reported.
      json after;
      for (size_t k = i + 1; k < entry.keys.size(); ++k) after[entry.keys[k].name] = 5;

      struct Case {
        std::optional<json> value;
        std::string message;
      };
      const std::string prefix = std::string("command ") + entry.command + ": ";
      const std::vector<Case> cases = {
          {std::nullopt, prefix + "missing argument " + key.name},
          {json(5), prefix + "argument " + key.name + " must be " + type},
          {json(nullptr), prefix + "argument " + key.name + " must be " + type},
          {key.kind == Kind::text ? json(true) : json("true"), prefix + "argument " + key.name + " must be " + type},
          {json::array(), prefix + "argument " + key.name + " must be " + type},
      };
      for (const Case& c : cases) {
        json args = before;
        if (c.value) args[key.name] = *c.value;
        if (after.is_object()) args.update(after);
        const Outcome outcome = answer_of(app, window, entry, args.dump());
        EXPECT_FALSE(outcome.ok) << entry.command << " " << args.dump();
        EXPECT_EQ(outcome.text, c.message) << args.dump();
      }
    }
  }
  EXPECT_TRUE(window.on_top_calls.empty());
  EXPECT_EQ(window.devtools_opened + window.close_requests, 0);
}

TEST(Dispatch, ArgumentsThatAreNotAnObjectAreRejected) {
  TestApp app;
  TestWindow window;
  for (const Entry& entry : kTable) {
    const std::string prefix = std::string("command ") + entry.command + ": ";
    for (const char* args : {"[]", "null", "\"x\"", "5", "true"}) {
      const Outcome outcome = answer_of(app, window, entry, args);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.text, prefix + "arguments must be a JSON object") << entry.command << " " << args;
    }
    for (const char* args : {"", "{", "{\"filePath\":}", "{} {}", "{\"a\":\"\xff\"}"}) {
      const Outcome outcome = answer_of(app, window, entry, args);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.text, prefix + "arguments are not valid JSON") << entry.command << " " << args;
    }
  }
  EXPECT_TRUE(window.on_top_calls.empty());
  EXPECT_EQ(window.devtools_opened + window.close_requests, 0);
}

// A key given twice reads as its last value, as the page's JSON.parse would
// read it; a byte-order mark before the object is skipped.
TEST(Dispatch, RepeatedKeysAndALeadingByteOrderMark) {
  TestApp app;
  TestWindow window;
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"filePath":"/nonexistent/orv","filePath":"/"})").text, "true");
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"filePath":"/","filePath":"/nonexistent/orv"})").text, "false");
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"filePath":5,"filePath":"/"})").text, "true");
  EXPECT_EQ(sync_call(app, window, "file_exists", "\xEF\xBB\xBF{\"filePath\":\"/\"}").text, "true");
  EXPECT_EQ(sync_call(app, window, "file_exists", "{\"filePath\":\"/\"}\xEF\xBB\xBF").text,
            "command file_exists: arguments are not valid JSON");
}

TEST(Dispatch, WriteFileWithoutContentTouchesNoFile) {
  TestApp app;
  TestWindow window;
  const std::string dir = fresh_dir();
  const std::string file = dir + "/sub/todo.txt";
  const Outcome outcome = sync_call(app, window, "write_file", json{{"filePath", file}}.dump());
  EXPECT_EQ(outcome.text, "command write_file: missing argument content");
  // Not even the parent folder is made: the body never ran.
  EXPECT_FALSE(std::filesystem::exists(dir + "/sub"));
  std::filesystem::remove_all(dir);
}

// A conflict copy goes beside its file under the first free name of this
// second, is answered as its path and never replaces a file; the folder is
// made when it is missing, and a failure rejects with its text.
TEST(Dispatch, KeepCopyBesideTakesAFreeNameAndAnswersItsPath) {
  TestApp app;
  TestWindow window;
  const std::string dir = fresh_dir();
  auto keep = [&](const std::string& file, const std::string& text) {
    return sync_call(app, window, "keep_copy_beside", json{{"filePath", file}, {"content", text}}.dump());
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The unmarked names of this second and the next few are taken already.
  const std::time_t now = std::time(nullptr);
  for (int d = 0; d < 5; ++d)
    std::ofstream(dir + "/todo.conflict-" + conflict_timestamp(std::chrono::system_clock::from_time_t(now + d)) +
                  ".txt")
        << "earlier";
  const Outcome kept = keep(dir + "/todo.txt", "their text");
  ASSERT_TRUE(kept.ok) << kept.text;
  const std::string path = json::parse(kept.text).get<std::string>();
  EXPECT_TRUE(std::regex_match(path, std::regex(dir + R"(/todo\.conflict-\d{8}-\d{6}\.1\.txt)"))) << path;
  EXPECT_EQ(read(path), "their text");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 6);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path() == path) continue;
    EXPECT_EQ(read(e.path()), "earlier") << e.path();
  }

  const Outcome made = keep(dir + "/new/notes.txt.txt", "x");
  ASSERT_TRUE(made.ok) << made.text;
  EXPECT_TRUE(std::regex_match(json::parse(made.text).get<std::string>(),
                               std::regex(dir + R"(/new/notes\.conflict-\d{8}-\d{6}\.txt)")))
      << made.text;

  std::ofstream(dir + "/plain") << "a file";
  EXPECT_EQ(keep(dir + "/plain/todo.txt", "x").text, "Not a directory (os error 20)");
  EXPECT_EQ(keep(std::string("a\0b", 3), "x").text, "path contains a NUL character");
  std::filesystem::remove_all(dir);
}

TEST(Dispatch, SyncLocalNameAnswersTheEnginesName) {
  TestApp app;
  TestWindow window;
  EXPECT_EQ(sync_call(app, window, "sync_local_name", R"({"remoteName":"My%20Plan%3A%E9.txt"})").text,
            "\"My Plan_\ufffd.txt\"");
}

// Arguments nested 100,000 deep are refused without recursing over them
// (the host crashed on them before); the body never runs.
TEST(Dispatch, DeeplyNestedArgumentsAreRefused) {
  TestApp app;
  TestWindow window;
  const std::string deep = R"({"filePath":"/nonexistent/orv-deep/t.txt","content":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  EXPECT_EQ(sync_call(app, window, "write_file", deep).text,
            "command write_file: arguments are nested deeper than 256 levels");
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/orv-deep"));
}

TEST(Dispatch, ExtraKeysAreIgnored) {
  TestApp app;
  TestWindow window;
  app.app_data = "/home/u/.local/share/com.quillbramble.orv";
  app.temp = "/var/tmp";
  const std::string extra = R"({"filePath":5,"x":null,"alwaysOnTop":"yes"})";
  EXPECT_EQ(sync_call(app, window, "get_app_data_path", extra).text,
            "\"/home/u/.local/share/com.quillbramble.orv\"");
  EXPECT_EQ(sync_call(app, window, "get_temp_path", extra).text, "\"/var/tmp\"");
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"dirPath":5,"filePath":"/","content":null})").text, "true");
  EXPECT_EQ(sync_call(app, window, "open_devtools", extra).text, "null");
  EXPECT_EQ(window.devtools_opened, 1);
}

TEST(Dispatch, FolderPathsAsJsonText) {
  TestApp app;
  TestWindow window;
  app.app_data = std::nullopt;  // unresolvable: an empty text, no rejection
  EXPECT_EQ(sync_call(app, window, "get_app_data_path", "{}").text, "\"\"");
  // Bytes that are not UTF-8 become U+FFFD; quotes are escaped.
  app.app_data = std::string("/home/\xff\"q\"/\xd0\x9f");
  EXPECT_EQ(sync_call(app, window, "get_app_data_path", "{}").text, "\"/home/\xef\xbf\xbd\\\"q\\\"/\xd0\x9f\"");
  app.temp = "/tmp/";
  EXPECT_EQ(sync_call(app, window, "get_temp_path", "{}").text, "\"/tmp/\"");
}

TEST(Dispatch, WindowCommandsReachTheCallingWindow) {
  TestApp app;
  TestWindow window;
  EXPECT_EQ(sync_call(app, window, "set_always_on_top", R"({"alwaysOnTop":true})").text, "null");
  EXPECT_EQ(sync_call(app, window, "set_always_on_top", R"({"alwaysOnTop":false})").text, "null");
  EXPECT_EQ(window.on_top_calls, (std::vector<bool>{true, false}));

  window.on_top_error = "the window is gone";
  const Outcome failed = sync_call(app, window, "set_always_on_top", R"({"alwaysOnTop":true})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "the window is gone");

  EXPECT_EQ(sync_call(app, window, "open_devtools", "{}").text, "null");
  EXPECT_EQ(window.devtools_opened, 1);

  EXPECT_EQ(sync_call(app, window, "force_close", "{}").text, "null");
  EXPECT_EQ(window.close_requests, 1);
  std::lock_guard<std::mutex> guard(app.close.lock);
  EXPECT_TRUE(app.close.allowed);
}

// Two synchronisations sent back to back both start before either answers,
// and each is answered once, on its own.
TEST(Dispatch, AsyncCallsStartIndependently) {
  TestApp app;
  TestWindow window;
  app.hold_tasks = true;
  const std::string dir = fresh_dir();
  app.app_data = dir + "/data";
  const std::string args = json{{"url", "http://127.0.0.1:9/"}, {"username", "u"},    {"password", "p"},
                                {"remoteDir", "/"},              {"localDir", dir + "/mirror"}, {"allowInvalidCerts", false}}
                               .dump();
  Call first = send(app, window, "sync_all", args);
  Call second = send(app, window, "sync_all", args);
  ASSERT_TRUE(first.handled && second.handled);
  EXPECT_FALSE(first.answered_inline || second.answered_inline);
  EXPECT_EQ(app.held_count(), 2u);
  app.release_held();
  for (Call* call : {&first, &second}) {
    const auto outcome = call->wait(std::chrono::seconds(120));
    ASSERT_TRUE(outcome.has_value());
    // Whatever the engine answers, the arguments were accepted.
    EXPECT_EQ(outcome->text.rfind("command sync_all:", 0), std::string::npos) << outcome->text;
    EXPECT_EQ(call->answer_count(), 1u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv::test
