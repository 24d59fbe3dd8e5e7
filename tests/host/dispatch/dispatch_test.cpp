// The dispatcher's table: names, argument reading (types, order, extra
// keys), injected parameters, inline versus worker answers, and the shell's
// extension commands where the window offers them.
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
#include <tuple>
#include <vector>

#include "sync/names.h"
#include "test_host.h"

namespace orv::test {
namespace {

using json = nlohmann::json;

// Which JSON type an argument must have: text maps to "a string" and flag to "a boolean" in the
// expected rejection texts, and good_value picks a path string or false from it.
enum class Kind { text, flag };
// One argument of a command, as its JSON key and the kind it must be.
struct Key {
  const char* name;
  Kind kind;
};
// A command name, whether the dispatcher must hand it to a worker task (async) instead of
// answering before send returns, and its keys in the order the dispatcher is expected to read
// them.
struct Entry {
  const char* command;
  bool async;
  std::vector<Key> keys;
};

// Keys shared by the webdav and sync entries; their place inside each entry matters, because the
// table-order test expects the first bad key in that order to be the one named.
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
  // Holding tasks keeps an async command's worker job queued, so the checks below can see that the
  // dispatcher returned without answering and queued exactly one job.
  app.hold_tasks = true;
  Call call = send(app, window, entry.command, args);
  EXPECT_TRUE(call.handled) << entry.command;
  // Inline commands must answer before send returns and queue nothing; async ones must not answer
  // inline and must queue exactly one held task.
  if (entry.async) {
    EXPECT_FALSE(call.answered_inline) << entry.command;
    EXPECT_EQ(app.held_count(), 1u) << entry.command;
    // Released only after the checks above, so they see the task still pending; the async answer
    // can only come after this.
    app.release_held();
  } else {
    EXPECT_TRUE(call.answered_inline) << entry.command;
    EXPECT_EQ(app.held_count(), 0u) << entry.command;
  }
  // An empty result means no answer arrived; value_or turns it into an error outcome reading "<no
  // answer>", so callers' text comparisons fail visibly instead of dereferencing nothing.
  auto outcome = call.wait();
  EXPECT_TRUE(outcome.has_value()) << entry.command;
  return outcome.value_or(Outcome::error("<no answer>"));
}

// A new empty folder below /tmp (a path that never exists when none can be made).
std::string fresh_dir() {
  // mkdtemp rewrites the six X's in place with a unique suffix and creates the folder, so the
  // template must be a writable array, not a string literal.
  char dir_template[] = "/tmp/orv-dispatch-XXXXXX";
  if (mkdtemp(dir_template) != nullptr) return dir_template;
  ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  // On failure the test is marked failed and a path under a folder that does not exist is
  // returned, so later file steps fail instead of writing elsewhere.
  return "/nonexistent/orv-dispatch";
}

// Near misses of real names (case changes, a leading or trailing space, one letter more or less, a
// dash for the underscore), the empty name and an unrelated name must all go unhandled.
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
  // For each key index i: keys before i get good values, key i gets each bad variant, keys after i
  // get 5. Example: webdav_write with i = 4 sends good url, username, password and remotePath, no
  // content, and allowInvalidCerts 5, and expects "command webdav_write: missing argument
  // content".
  for (const Entry& entry : kTable) {
    for (size_t i = 0; i < entry.keys.size(); ++i) {
      json before = json::object();
      // The good values are a nonexistent path or false, so a body that ran by mistake would have
      // nothing to act on.
      for (size_t k = 0; k < i; ++k) before[entry.keys[k].name] = good_value(entry.keys[k]);
      const Key& key = entry.keys[i];
      const std::string type = key.kind == Kind::text ? "a string" : "a boolean";
      // A later key given wrongly too: only the first bad one is reported.
      json after;
      // The number 5 is wrong for both kinds; for the last key this loop adds nothing and after
      // stays null.
      for (size_t k = i + 1; k < entry.keys.size(); ++k) after[entry.keys[k].name] = 5;

      struct Case {
        std::optional<json> value;
        std::string message;
      };
      const std::string prefix = std::string("command ") + entry.command + ": ";
      // Five variants: key absent, a number, null, the other kind (true for text, the string
      // "true" for a flag), and an empty array; only absence gives "missing", null counts as the
      // wrong type.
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
        // after is only an object when at least one later key exists, so the merge is skipped for
        // the last key.
        if (after.is_object()) args.update(after);
        const Outcome outcome = answer_of(app, window, entry, args.dump());
        EXPECT_FALSE(outcome.ok) << entry.command << " " << args.dump();
        EXPECT_EQ(outcome.text, c.message) << args.dump();
      }
    }
  }
  // Window commands in the table were only sent with bad arguments, so none may have reached the
  // window.
  EXPECT_TRUE(window.on_top_calls.empty());
  EXPECT_EQ(window.devtools_opened + window.close_requests, 0);
}

// Every table command shares two messages: one when the text parses but is not an object, one when
// it does not parse at all.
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
    // Empty text, an unclosed object, a key without a value, two top-level values, and a string
    // holding a byte that is not UTF-8 all count as invalid JSON.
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
  // Answers are JSON text, so a boolean result reads "true" or "false"; the first two calls differ
  // only in which filePath comes last.
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"filePath":"/nonexistent/orv","filePath":"/"})").text, "true");
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"filePath":"/","filePath":"/nonexistent/orv"})").text, "false");
  // Only the last value is type-checked: the earlier 5 is dropped before reading, so no type error
  // arises.
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"filePath":5,"filePath":"/"})").text, "true");
  EXPECT_EQ(sync_call(app, window, "file_exists", "\xEF\xBB\xBF{\"filePath\":\"/\"}").text, "true");
  // A byte-order mark after the object is trailing data and makes the text invalid, unlike one in
  // front.
  EXPECT_EQ(sync_call(app, window, "file_exists", "{\"filePath\":\"/\"}\xEF\xBB\xBF").text,
            "command file_exists: arguments are not valid JSON");
}

TEST(Dispatch, WriteFileWithoutContentTouchesNoFile) {
  TestApp app;
  TestWindow window;
  // A fresh folder means sub can only exist afterwards if the command created it.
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
  // keep sends keep_copy_beside and returns its outcome; read returns a file's whole text, or an
  // empty string when it cannot be opened.
  auto keep = [&](const std::string& file, const std::string& text) {
    return sync_call(app, window, "keep_copy_beside", json{{"filePath", file}, {"content", text}}.dump());
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The unmarked names of this second and the next few are taken already.
  const std::time_t now = std::time(nullptr);
  // Plain conflict names for this second and the next four are taken, so whichever of those
  // seconds the command stamps, its first free name is the one marked ".1".
  for (int d = 0; d < 5; ++d)
    std::ofstream(dir + "/todo.conflict-" + conflict_timestamp(std::chrono::system_clock::from_time_t(now + d)) +
                  ".txt")
        << "earlier";
  const Outcome kept = keep(dir + "/todo.txt", "their text");
  ASSERT_TRUE(kept.ok) << kept.text;
  // The answer is a JSON string holding the chosen path, so it is parsed before matching.
  const std::string path = json::parse(kept.text).get<std::string>();
  EXPECT_TRUE(std::regex_match(path, std::regex(dir + R"(/todo\.conflict-\d{8}-\d{6}\.1\.txt)"))) << path;
  EXPECT_EQ(read(path), "their text");
  // Five earlier files plus the new copy make six entries, so nothing was overwritten; the loop
  // then checks each earlier file still reads "earlier".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 6);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path() == path) continue;
    EXPECT_EQ(read(e.path()), "earlier") << e.path();
  }

  // The missing folder new is created. Trace for notes.txt.txt: the expected name is
  // notes.conflict-<stamp>.txt, so the stem ends at the first dot; with no earlier copies there,
  // no ".1" is added.
  const Outcome made = keep(dir + "/new/notes.txt.txt", "x");
  ASSERT_TRUE(made.ok) << made.text;
  EXPECT_TRUE(std::regex_match(json::parse(made.text).get<std::string>(),
                               std::regex(dir + R"(/new/notes\.conflict-\d{8}-\d{6}\.txt)")))
      << made.text;

  // A regular file standing where a folder is needed makes the write fail; the operating system's
  // error text is answered unchanged, without the "command ..." prefix.
  std::ofstream(dir + "/plain") << "a file";
  EXPECT_EQ(keep(dir + "/plain/todo.txt", "x").text, "Not a directory (os error 20)");
  // The explicit length keeps the embedded NUL, which a plain literal would cut off after "a"; the
  // command rejects it with its own text.
  EXPECT_EQ(keep(std::string("a\0b", 3), "x").text, "path contains a NUL character");
  std::filesystem::remove_all(dir);
}

TEST(Dispatch, SyncLocalNameAnswersTheEnginesName) {
  TestApp app;
  TestWindow window;
  // Expected trace: %20 decodes to a space, the decoded colon becomes an underscore, and the
  // single byte from %E9, not valid UTF-8 alone, becomes U+FFFD; the answer is a JSON string.
  EXPECT_EQ(sync_call(app, window, "sync_local_name", R"({"remoteName":"My%20Plan%3A%E9.txt"})").text,
            "\"My Plan_\ufffd.txt\"");
}

// Arguments nested 100,000 deep are refused without recursing over them
// (the host crashed on them before); the body never runs.
TEST(Dispatch, DeeplyNestedArgumentsAreRefused) {
  TestApp app;
  TestWindow window;
  // 100,000 opening brackets then 100,000 closing ones make content an array nested 100,000
  // levels, far past the 256-level limit the message names.
  const std::string deep = R"({"filePath":"/nonexistent/orv-deep/t.txt","content":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  EXPECT_EQ(sync_call(app, window, "write_file", deep).text,
            "command write_file: arguments are nested deeper than 256 levels");
  // The body would have had to create this folder to write the file, so its absence shows the body
  // did not run.
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/orv-deep"));
}

TEST(Dispatch, ExtraKeysAreIgnored) {
  TestApp app;
  TestWindow window;
  // The folder paths are set on the test app and the commands echo them back as JSON strings.
  app.app_data = "/home/u/.local/share/com.quillbramble.orv";
  app.temp = "/var/tmp";
  // Keys belonging to other commands, with wrong types, show that commands taking no arguments
  // check none of them.
  const std::string extra = R"({"filePath":5,"x":null,"alwaysOnTop":"yes"})";
  EXPECT_EQ(sync_call(app, window, "get_app_data_path", extra).text,
            "\"/home/u/.local/share/com.quillbramble.orv\"");
  EXPECT_EQ(sync_call(app, window, "get_temp_path", extra).text, "\"/var/tmp\"");
  // file_exists reads only filePath; a wrongly typed dirPath and a null content are ignored.
  EXPECT_EQ(sync_call(app, window, "file_exists", R"({"dirPath":5,"filePath":"/","content":null})").text, "true");
  EXPECT_EQ(sync_call(app, window, "open_devtools", extra).text, "null");
  EXPECT_EQ(window.devtools_opened, 1);
}

TEST(Dispatch, FolderPathsAsJsonText) {
  TestApp app;
  TestWindow window;
  // With no app data folder known, the answer is an empty JSON string rather than a rejection.
  app.app_data = std::nullopt;  // unresolvable: an empty text, no rejection
  EXPECT_EQ(sync_call(app, window, "get_app_data_path", "{}").text, "\"\"");
  // Bytes that are not UTF-8 become U+FFFD; quotes are escaped.
  app.app_data = std::string("/home/\xff\"q\"/\xd0\x9f");
  // Expected: the byte \xff becomes the three-byte encoding of U+FFFD, each quote gets a
  // backslash, and the trailing bytes pass through unchanged.
  EXPECT_EQ(sync_call(app, window, "get_app_data_path", "{}").text, "\"/home/\xef\xbf\xbd\\\"q\\\"/\xd0\x9f\"");
  // A trailing slash is kept as given, not trimmed.
  app.temp = "/tmp/";
  EXPECT_EQ(sync_call(app, window, "get_temp_path", "{}").text, "\"/tmp/\"");
}

TEST(Dispatch, WindowCommandsReachTheCallingWindow) {
  TestApp app;
  TestWindow window;
  EXPECT_EQ(sync_call(app, window, "set_always_on_top", R"({"alwaysOnTop":true})").text, "null");
  EXPECT_EQ(sync_call(app, window, "set_always_on_top", R"({"alwaysOnTop":false})").text, "null");
  // on_top_calls records each requested value in call order.
  EXPECT_EQ(window.on_top_calls, (std::vector<bool>{true, false}));

  // A window error text becomes the rejection unchanged, without the "command ..." prefix.
  window.on_top_error = "the window is gone";
  const Outcome failed = sync_call(app, window, "set_always_on_top", R"({"alwaysOnTop":true})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "the window is gone");

  EXPECT_EQ(sync_call(app, window, "open_devtools", "{}").text, "null");
  EXPECT_EQ(window.devtools_opened, 1);

  EXPECT_EQ(sync_call(app, window, "force_close", "{}").text, "null");
  EXPECT_EQ(window.close_requests, 1);
  // force_close also marks closing as allowed; the lock is taken before reading that flag, which
  // is kept behind this mutex.
  std::lock_guard<std::mutex> guard(app.close.lock);
  EXPECT_TRUE(app.close.allowed);
}

// Two synchronisations sent back to back both start before either answers,
// and each is answered once, on its own.
TEST(Dispatch, AsyncCallsStartIndependently) {
  TestApp app;
  TestWindow window;
  // With tasks held, both jobs being counted at once before any runs shows the second call did not
  // wait for the first.
  app.hold_tasks = true;
  const std::string dir = fresh_dir();
  // App data under the fresh folder keeps whatever the engine writes out of any real folder.
  app.app_data = dir + "/data";
  // The server at this URL need not answer: only whether the arguments were accepted is checked.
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
    // Each call is waited on for up to 120 seconds.
    const auto outcome = call->wait(std::chrono::seconds(120));
    ASSERT_TRUE(outcome.has_value());
    // Whatever the engine answers, the arguments were accepted.
    EXPECT_EQ(outcome->text.rfind("command sync_all:", 0), std::string::npos) << outcome->text;
    // Exactly one answer per call: neither was answered twice.
    EXPECT_EQ(call->answer_count(), 1u);
  }
  std::filesystem::remove_all(dir);
}

// Commands the window may offer beyond the fixed table; each is gated by its own name.
const std::vector<std::string> kExtensionCommands = {"dialog_open", "dialog_save", "dialog_message", "dialog_ask",
                                                      "launcher_execute"};

// The shell's extension commands exist only where the window offers them,
// each on its own: elsewhere (the stdio host, a window whose shell left an
// extension out) the name is unknown, whatever the arguments.
TEST(Dispatch, ExtensionCommandsOnlyWhereTheWindowOffersThem) {
  TestApp app;
  TestWindow window;
  // With window.offered empty, each extension name is unhandled even with arguments valid for the
  // dialogs.
  for (const std::string& name : kExtensionCommands) {
    Call call = send(app, window, name, R"({"title":"t","message":"m","kind":"info"})");
    EXPECT_FALSE(call.handled) << name;
    EXPECT_EQ(call.answer_count(), 0u) << name;
  }
  // Offering only dialog_ask leaves dialog_message unknown, showing each name is gated separately.
  window.offered = {"dialog_ask"};
  EXPECT_FALSE(send(app, window, "dialog_message", R"({"title":"t","message":"m","kind":"info"})").handled);
  EXPECT_EQ(sync_call(app, window, "dialog_ask", R"({"title":"t","message":"m","kind":"info"})").text, "null");
  // The single recorded message comes from dialog_ask, and no call spawned a worker.
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(app.spawned, 0);
}

TEST(Dispatch, DialogArguments) {
  TestApp app;
  TestWindow window;
  // Every extension command is offered here.
  window.offered = {kExtensionCommands.begin(), kExtensionCommands.end()};
  // dialog_answer is what the test window returns from a file dialog; the command answers with
  // that text unchanged.
  window.dialog_answer = Outcome::value("\"/h/b.txt\"");
  EXPECT_EQ(sync_call(app, window, "dialog_open",
                      R"({"title":"Открыть","filters":[{"name":"Text","extensions":["txt"]}],"defaultPath":"/h/a.txt"})")
                .text,
            "\"/h/b.txt\"");
  window.dialog_answer = Outcome::null();
  // A null title reads as absent, not as a type error, and an empty filter list is accepted.
  EXPECT_EQ(sync_call(app, window, "dialog_save", R"({"filters":[],"title":null})").text, "null");
  ASSERT_EQ(window.file_dialogs.size(), 2u);
  // Each recorded file dialog pairs a save flag with its options: dialog_open records false,
  // dialog_save true.
  const auto& [open_save, open] = window.file_dialogs[0];
  EXPECT_FALSE(open_save);
  EXPECT_EQ(open.title, "Открыть");
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "Text");
  EXPECT_EQ(open.filters[0].extensions, std::vector<std::string>{"txt"});
  EXPECT_EQ(open.default_path, "/h/a.txt");
  const auto& [bare_save, bare] = window.file_dialogs[1];
  EXPECT_TRUE(bare_save);
  // Title and default path are optional and stay empty when not given.
  EXPECT_FALSE(bare.title);
  EXPECT_TRUE(bare.filters.empty());
  EXPECT_FALSE(bare.default_path);

  EXPECT_EQ(sync_call(app, window, "dialog_ask",
                      R"({"title":"Подтверждение","message":"Сохранить?","kind":"warning"})")
                .text,
            "null");
  EXPECT_EQ(sync_call(app, window, "dialog_message", R"({"title":"Т","message":"М","kind":"error"})").text, "null");
  ASSERT_EQ(window.messages.size(), 2u);
  // The first member is true for the dialog_ask call and false for dialog_message; the kind is
  // passed through as given.
  EXPECT_TRUE(window.messages[0].first);
  EXPECT_EQ(window.messages[0].second.title, "Подтверждение");
  EXPECT_EQ(window.messages[0].second.message, "Сохранить?");
  EXPECT_EQ(window.messages[0].second.kind, "warning");
  EXPECT_FALSE(window.messages[1].first);
  EXPECT_EQ(window.messages[1].second.kind, "error");
}

TEST(Dispatch, LauncherShowsOnlyAFileThroughExplorerSelect) {
  TestApp app;
  TestWindow window;
  window.offered = {"launcher_execute"};
  // path_of clears the record, runs the command and returns the error text, the single shown path,
  // or "<not shown>" when none or several were shown.
  auto path_of = [&](const char* args) {
    window.shown_items.clear();
    const Outcome outcome = sync_call(app, window, "launcher_execute", args);
    if (!outcome.ok) return "error: " + outcome.text;
    return window.shown_items.size() == 1 ? window.shown_items[0] : std::string("<not shown>");
  };
  // The path may follow "/select," in the same argument or come as a second one; the space in the
  // second survives.
  EXPECT_EQ(path_of(R"({"program":"explorer","args":["/select,/home/u/todo.txt"]})"), "/home/u/todo.txt");
  EXPECT_EQ(path_of(R"({"program":"explorer","args":["/select,","/home/u/a b.txt"]})"), "/home/u/a b.txt");
}

// The extension commands keep their own wording of a rejection; each stops
// at its first bad argument, answers at once, and shows nothing.
TEST(Dispatch, ExtensionArgumentsAreRejectedInTheirOwnWording) {
  TestApp app;
  TestWindow window;
  window.offered = {kExtensionCommands.begin(), kExtensionCommands.end()};
  // bad builds the extension commands' own wording, quoting the key and command in backquotes.
  const auto bad = [](const char* key, const char* command, const std::string& what) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + what;
  };
  const std::string explorer_only = "arguments not allowed: explorer takes only \"/select,\" and a path";
  const std::string absolute = "the path to show must be absolute";
  // Order of checks as traced: {"title":5} reports title although filters is missing, so title is
  // read first; launcher_execute checks program (exact case) before args, then the argument shape,
  // then that the path is absolute.
  const std::vector<std::tuple<const char*, const char*, std::string>> cases = {
      {"dialog_open", R"({})", bad("filters", "dialog_open", "missing")},
      {"dialog_open", R"({"title":5})", bad("title", "dialog_open", "expected a string")},
      {"dialog_open", R"({"filters":[],"title":5})", bad("title", "dialog_open", "expected a string")},
      {"dialog_open", R"({"filters":{}})", bad("filters", "dialog_open", "expected a list")},
      {"dialog_open", R"({"filters":[1]})", bad("filters", "dialog_open", "expected a list of {name, extensions}")},
      {"dialog_open", R"({"filters":[{"extensions":[]}]})", bad("filters", "dialog_open", "a filter's name is not a string")},
      {"dialog_open", R"({"filters":[{"name":5,"extensions":[]}]})",
       bad("filters", "dialog_open", "a filter's name is not a string")},
      {"dialog_open", R"({"filters":[{"name":"T"}]})", bad("filters", "dialog_open", "a filter's extensions are not a list")},
      {"dialog_open", R"({"filters":[{"name":"T","extensions":"txt"}]})",
       bad("filters", "dialog_open", "a filter's extensions are not a list")},
      {"dialog_open", R"({"filters":[{"name":"T","extensions":[1]}]})",
       bad("filters", "dialog_open", "an extension is not a string")},
      {"dialog_save", R"({"filters":[],"defaultPath":3})", bad("defaultPath", "dialog_save", "expected a string")},
      {"dialog_open", R"([])", "invalid args for command `dialog_open`: expected an object"},
      {"dialog_save", R"("text")", "invalid args for command `dialog_save`: expected an object"},
      {"dialog_open", R"(null)", "invalid args for command `dialog_open`: expected an object"},
      {"dialog_message", R"({})", bad("title", "dialog_message", "missing")},
      {"dialog_message", R"({"title":1,"message":"m","kind":"info"})", bad("title", "dialog_message", "expected a string")},
      {"dialog_message", R"({"title":"t","message":null,"kind":"info"})",
       bad("message", "dialog_message", "expected a string")},
      {"dialog_message", R"({"title":"t","message":"m"})", bad("kind", "dialog_message", "missing")},
      {"dialog_message", R"({"title":"t","message":"m","kind":5})", bad("kind", "dialog_message", "expected a string")},
      {"dialog_ask", R"({"title":"t","message":"m","kind":"fatal"})",
       bad("kind", "dialog_ask", "expected \"info\", \"warning\" or \"error\"")},
      {"dialog_ask", R"([1])", "invalid args for command `dialog_ask`: expected an object"},
      {"launcher_execute", R"({"program":"sh","args":["-c","rm -rf ~"]})", "program not allowed: sh"},
      {"launcher_execute", R"({"program":"Explorer","args":["/select,/a"]})", "program not allowed: Explorer"},
      {"launcher_execute", R"({"program":"sh"})", "program not allowed: sh"},
      {"launcher_execute", R"({})", bad("program", "launcher_execute", "expected a string")},
      {"launcher_execute", R"({"args":["/select,/a"]})", bad("program", "launcher_execute", "expected a string")},
      {"launcher_execute", R"({"program":5})", bad("program", "launcher_execute", "expected a string")},
      {"launcher_execute", R"({"program":"explorer"})", bad("args", "launcher_execute", "expected a list")},
      {"launcher_execute", R"({"program":"explorer","args":"x"})", bad("args", "launcher_execute", "expected a list")},
      {"launcher_execute", R"({"program":"explorer","args":[5]})",
       bad("args", "launcher_execute", "expected a list of strings")},
      {"launcher_execute", R"({"program":"explorer","args":[]})", explorer_only},
      {"launcher_execute", R"({"program":"explorer","args":["/a"]})", explorer_only},
      {"launcher_execute", R"({"program":"explorer","args":["/select,/a","/b"]})", explorer_only},
      {"launcher_execute", R"({"program":"explorer","args":["/select,","/a","/b"]})", explorer_only},
      {"launcher_execute", R"({"program":"explorer","args":["/select,relative.txt"]})", absolute},
      {"launcher_execute", R"({"program":"explorer","args":["/select,"]})", absolute},
      {"launcher_execute", R"({"program":"explorer","args":["/select,","rel"]})", absolute},
      {"launcher_execute", R"([])", "invalid args for command `launcher_execute`: expected an object"},
  };
  // Each case must fail with exactly its message.
  for (const auto& [command, args, message] : cases) {
    const Outcome outcome = sync_call(app, window, command, args);
    EXPECT_FALSE(outcome.ok) << command << " " << args;
    EXPECT_EQ(outcome.text, message) << command << " " << args;
  }
  // Every case was rejected before reaching the window, so nothing is recorded.
  EXPECT_TRUE(window.file_dialogs.empty());
  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(window.shown_items.empty());
}

}  // namespace
}  // namespace orv::test
