// The shell's parts that need no window: the page scheme, the channel's
// script and message reading (run in a real JavaScriptCore context), the
// extensions' file patterns and the worker pool's replies.
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/body_calls.h"
#include "shell/channel.h"
#include "shell/extensions.h"
#include "shell/page_scheme.h"
#include "shell/shell_app.h"
#include "shell/start_theme.h"
#include "shell/worker_pool.h"

namespace orv::shell {
namespace {

std::string bytes_text(GBytes* bytes) {
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data, size);
}

TEST(PageScheme, ServesTheEmbeddedPageWithItsTypes) {
  auto index = lookup_page_file("app", "/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  const std::string html = bytes_text(index->data);
  EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_NE(html.find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Quillbramble Orv</title>"), std::string::npos);

  auto root = lookup_page_file("app", "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(bytes_text(root->data), html);

  // The module script the page names is served as JavaScript.
  const auto at = html.find("src=\"./assets/");
  ASSERT_NE(at, std::string::npos);
  const auto start = at + 6;  // the "/" after src="."
  const std::string script = html.substr(start, html.find('"', start) - start);
  auto js = lookup_page_file("app", script);
  ASSERT_TRUE(js) << script;
  EXPECT_EQ(js->mime_type, "text/javascript");
}

TEST(PageScheme, AnswersNothingOutsideThePage) {
  for (auto [host, path] : std::vector<std::pair<const char*, const char*>>{
           {"app", "/missing.html"},
           {"other", "/index.html"},
           {"", "/index.html"},
           {"app", "/../app/index.html"},
           {"app", "/assets/../index.html"},
           {"app", "/%2e%2e/app/index.html"},
           {"app", "index.html"},
           {"app", ""},
       })
    EXPECT_FALSE(lookup_page_file(host, path)) << host << " " << path;
  EXPECT_TRUE(lookup_page_file("app", "/index%2Ehtml"));  // percent-encoded names are decoded
}

// The bridge's script travels among the page's resources, where the page
// scheme does not serve it.
TEST(PageScheme, CarriesTheBridgeScriptWithoutServingIt) {
  EXPECT_FALSE(host_user_script().empty());
  EXPECT_TRUE(page_is_embedded());
  for (const char* path : {"/bridge/host.js", "/host.js"}) EXPECT_FALSE(lookup_page_file("app", path)) << path;
}

TEST(PageScheme, MimeTypesByExtension) {
  for (auto [name, type] : std::vector<std::pair<const char*, const char*>>{
           {"index.html", "text/html"},
           {"assets/index-AB12.js", "text/javascript"},
           {"a.mjs", "text/javascript"},
           {"assets/style.CSS", "text/css"},
           {"icon.svg", "image/svg+xml"},
           {"f.woff2", "font/woff2"},
           {"data.json", "application/json"},
           {"noext", "application/octet-stream"},
           {"dir.js/file", "application/octet-stream"},
       })
    EXPECT_EQ(mime_type_for(name), type) << name;
}

TEST(Channel, ReadsCallsKeepingArgumentOrder) {
  auto call = parse_call(R"({"name":"write_file","args":{"filePath":"/a","content":"x\"y","b":1}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "write_file");
  EXPECT_EQ(call->args.dump(), R"({"filePath":"/a","content":"x\"y","b":1})");
  EXPECT_EQ(parse_call(R"({"name":"get_temp_path"})")->args.dump(), "{}");
  EXPECT_EQ(parse_call(R"({"args":[1],"name":"n"})")->args.dump(), "[1]");

  for (const char* bad : {"", "nonsense", "[]", R"({"args":{}})", R"({"name":5})", R"({"name":null})"})
    EXPECT_FALSE(parse_call(bad)) << bad;

  // A message the reader refuses is answered without quoting it: the page
  // logs and shows rejections, and the text may hold a password. (A lone
  // surrogate is what JSON.stringify writes for a broken character.)
  for (const char* bad : {R"({"name":"webdav_password_save","args":{"username":"u","password":"hunter2\ud800"}})",
                          R"({"name":"sync_all","args":{"password":"hunter2)",
                          "{\"name\":\"webdav_password_save\",\"args\":{\"password\":\"hunter2\x01\"}}"}) {
    auto parsed = parse_call(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_TRUE(parsed.error().starts_with("invalid command message: not valid JSON")) << parsed.error();
    EXPECT_EQ(parsed.error().find("hunter2"), std::string::npos) << parsed.error();
  }
}

// Nesting far beyond any command's arguments is refused before anything
// recurses over it; the deepest allowed message still reads.
TEST(Channel, RefusesMessagesNestedTooDeep) {
  auto nested = [](std::size_t depth) {
    return R"({"name":"write_file","args":{"filePath":"/a","content":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  for (std::size_t depth : {kMaxMessageDepth - 2 + 1, std::size_t{100000}}) {
    auto parsed = parse_call(nested(depth));
    ASSERT_FALSE(parsed) << depth;
    EXPECT_EQ(parsed.error(), "invalid command message: nested deeper than 256 levels");
  }
  EXPECT_TRUE(parse_call(nested(kMaxMessageDepth - 2)));
}

// Long texts beside the head: each named key gets its text, byte for byte
// (NUL and quotes included); a head that does not match its texts fails.
TEST(Channel, ReadsTextsBesideTheHead) {
  const std::string content = std::string("a\"b\\\0\n", 6) + "\xD0\x97";
  auto call = parse_call(R"({"name":"write_file","args":{"filePath":"/a"},"beside":["content"]})", {content});
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args["filePath"], "/a");
  EXPECT_EQ(call->args["content"].get<std::string>(), content);

  const struct {
    const char* head;
    std::size_t texts;
  } bad[] = {
      {R"({"name":"write_file","args":{"filePath":"/a"}})", 1},
      {R"({"name":"write_file","args":{"filePath":"/a"},"beside":["content"]})", 2},
      {R"({"name":"write_file","args":{"filePath":"/a"},"beside":["filePath"]})", 1},
      {R"({"name":"write_file","args":{"filePath":"/a"},"beside":[1]})", 1},
      {R"({"name":"write_file","args":[],"beside":["content"]})", 1},
  };
  for (const auto& c : bad) {
    auto parsed = parse_call(c.head, std::vector<std::string>(c.texts, "x"));
    ASSERT_FALSE(parsed) << c.head;
    EXPECT_EQ(parsed.error(), "invalid command message: the texts beside it do not match its head");
  }
}

TEST(Navigation, RefusedAddressesAreLoggedWithoutCredentialsOrQuery) {
  const struct {
    const char* uri;
    const char* logged;
  } cases[] = {
      {"https://user:secret@dav.example.org:8443/a%20b/?token=secret#part", "https://dav.example.org:8443/a%20b/#part"},
      {"http://example.org/page?q=1", "http://example.org/page"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"not an address", "(an address that could not be read)"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_for_log(c.uri), c.logged) << c.uri;
  EXPECT_EQ(address_for_log(nullptr), "(an address that could not be read)");
}

TEST(Painting, ARenderNodeIsAnEntryNamedRenderD) {
  char* dir = g_dir_make_tmp("orv-dri-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::filesystem::path d(dir);
  g_free(dir);
  EXPECT_FALSE(has_render_node(d.c_str()));
  std::ofstream(d / "card0").put('x');
  EXPECT_FALSE(has_render_node(d.c_str()));
  std::ofstream(d / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(d.c_str()));
  EXPECT_FALSE(has_render_node((d / "missing").c_str()));
  std::filesystem::remove_all(d);
}

TEST(StartTheme, TheStoredThemeIsReadFromTheWorkspaceFile) {
  char* dir = g_dir_make_tmp("orv-theme-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::filesystem::path d(dir);
  g_free(dir);
  const auto file = (d / "session.json").string();
  const auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
  // The writer's form: the lists first (here far longer than the part read
  // from the end), the settings near the end.
  const auto workspace = [](const std::string& theme_line, size_t tasks) {
    std::string text = "{\n  \"leftTabs\": [],\n  \"tasks\": {\n    \"a\": [\n";
    for (size_t i = 0; i < tasks; ++i)
      text += "      {\n        \"text\": \"\\n  \\\"settings\\\": {\\n    \\\"theme\\\": \\\"dark\\\"\"\n      },\n";
    text += "      {}\n    ]\n  },\n  \"settings\": {\n    \"fontSize\": 13,\n" + theme_line +
            "\n  },\n  \"calendar\": {\n    \"open\": false\n  },\n  \"windowState\": null\n}";
    return text;
  };
  const struct {
    std::string text;
    const char* theme;
  } cases[] = {
      {workspace("    \"theme\": \"dark\"", 5000), "dark"},
      {workspace("    \"theme\": \"light\",", 10), "light"},
      {workspace("    \"theme\": \"auto\"", 10), "auto"},
      {workspace("    \"theme\": \"\"", 10), "auto"},
      {workspace("    \"theme\": null", 10), "auto"},
      {workspace("    \"theme\": \"blue\"", 10), "light"},
      {workspace("    \"alwaysOnTop\": false", 5000), "auto"},
      // Another form (one line) is read whole.
      {R"({"tasks":{},"settings":{"theme":"dark"}})", "dark"},
      {R"({"settings":{"theme":"dark"})", "auto"},
      {"", "auto"},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(stored_theme(file), c.theme) << c.text.substr(c.text.size() > 200 ? c.text.size() - 200 : 0);
  }
  EXPECT_EQ(stored_theme((d / "missing.json").string()), "auto");
  std::filesystem::remove_all(d);
}

// The injected script and the event script, run in a real JavaScript
// engine with a stand-in for WebKit's message handler.
class PageScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // One engine for the whole run: the engine's teardown trips the
    // sanitizer's type check (the library is built without type info).
    static JSCVirtualMachine* engine = jsc_virtual_machine_new();
    context_ = jsc_context_new_with_virtual_machine(engine);
    eval(R"(var window = globalThis; var sent = []; var answer = null;
            window.webkit = { messageHandlers: { orvChannel: { postMessage(t) { sent.push(t); return answer; } } } };)");
    eval(host_user_script());
  }
  void TearDown() override { g_object_unref(context_); }

  std::string eval(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
    if (JSCException* e = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(e) << " in " << code;
      jsc_context_clear_exception(context_);
    }
    char* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return out;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(PageScript, InvokeSendsJsonTextAndParsesTheAnswer) {
  eval(R"(answer = Promise.resolve('{"success":true,"content":"é\\n"}');
          var got; window.orvHost.invoke('stat_file', { filePath: '/x', z: 1 }).then((v) => { got = v; });)");
  EXPECT_EQ(eval("sent[0]"), R"({"name":"stat_file","args":{"filePath":"/x","z":1}})");
  EXPECT_EQ(eval("JSON.stringify(got)"), R"({"success":true,"content":"é\n"})");
  eval("answer = Promise.resolve('null'); window.orvHost.invoke('get_temp_path');");
  EXPECT_EQ(eval("sent[1]"), R"({"name":"get_temp_path","args":{}})");
}

// An answer whose long texts travel beside its JSON ([JSON, key, text, ...])
// becomes the value with those texts in place, its keys in their order.
TEST_F(PageScript, InvokeTakesLongTextsOfTheAnswerFromBesideIt) {
  eval(R"(var long = '\ufeffa"\\\n'.repeat(30000);
          answer = Promise.resolve(['{"success":true,"content":null,"error":null}', 'content', long]);
          var got; window.orvHost.invoke('webdav_read', { url: '/x' }).then((v) => { got = v; });)");
  EXPECT_EQ(eval("Object.keys(got).join()"), "success,content,error");
  EXPECT_EQ(eval("got.content === long && got.success === true && got.error === null"), "true");
}

// A long text argument is sent beside the head, unescaped; short ones and
// other values stay inside the JSON text.
TEST_F(PageScript, InvokeSendsLongTextsBesideTheHead) {
  eval(R"(answer = Promise.resolve('true');
          var long = 'q"\\'.repeat(30000);
          window.orvHost.invoke('webdav_write', { url: 'u', content: long, n: [1] });)");
  EXPECT_EQ(eval("Array.isArray(sent[0]) && sent[0].length"), "2");
  EXPECT_EQ(eval("sent[0][0]"), R"({"name":"webdav_write","args":{"url":"u","n":[1]},"beside":["content"]})");
  EXPECT_EQ(eval("sent[0][1] === long"), "true");
  eval("window.orvHost.invoke('write_file', { filePath: '/x', content: 'short' });");
  EXPECT_EQ(eval("sent[1]"), R"({"name":"write_file","args":{"filePath":"/x","content":"short"}})");
}

// A long write goes to the page scheme's call path in parts of 1 Mi
// characters, one after another, never splitting a surrogate pair; the last
// part's answer is the call's.
TEST_F(PageScript, InvokeSendsALongWriteAsRequestBodiesInParts) {
  eval(R"(var posts = []; var statuses = [];
          window.crypto = { randomUUID: () => 'id-1' };
          window.fetch = (url, init) => {
            posts.push({ url, init });
            const status = statuses.shift() || 200;
            const text = posts.length === 3 ? '{"success":true,"error":null}' : status === 200 ? 'null' : 'refused';
            return Promise.resolve({ ok: status === 200, status, text: () => Promise.resolve(text) });
          };
          var part = 1 << 20;
          var long = 'a'.repeat(part - 1) + '\u{1F600}' + 'b'.repeat(part) + 'c';
          var got; window.orvHost.invoke('write_file', { filePath: '/x', content: long }).then((v) => { got = v; });)");
  EXPECT_EQ(eval("sent.length"), "0");
  EXPECT_EQ(eval("posts.length"), "3");
  EXPECT_EQ(eval("posts.every((p) => p.url === 'app://app/__host/call' && p.init.method === 'POST')"), "true");
  const std::string line0 = R"({"call":"id-1","part":0,"parts":3,"head":"{\"name\":\"write_file\",\"args\":{\"filePath\":\"/x\"},\"beside\":[\"content\"]}"})";
  EXPECT_EQ(eval("posts[0].init.body.slice(0, posts[0].init.body.indexOf('\\n'))"), line0);
  EXPECT_EQ(eval("posts[1].init.body.slice(0, posts[1].init.body.indexOf('\\n'))"), R"({"call":"id-1","part":1})");
  // The pair stays in the first part, which is one character longer.
  EXPECT_EQ(eval("posts.map((p) => p.init.body.slice(p.init.body.indexOf('\\n') + 1).length).join()"),
            "1048577,1048576,1");
  EXPECT_EQ(eval("posts.map((p) => p.init.body.slice(p.init.body.indexOf('\\n') + 1)).join('') === long"), "true");
  EXPECT_EQ(eval("JSON.stringify(got)"), R"({"success":true,"error":null})");

  // A refused part rejects the call with the host's text; nothing more is sent.
  eval(R"(posts = []; statuses = [200, 422]; var failed;
          window.orvHost.invoke('write_file', { filePath: '/x', content: long }).catch((e) => { failed = e; });)");
  EXPECT_EQ(eval("posts.length"), "2");
  EXPECT_EQ(eval("failed"), "refused");
}

// A text given as UTF-8 parts goes in bodies of 1 MiB cut from the parts
// as they are, in order, behind the writes asked for before it; only
// write_file takes parts.
TEST_F(PageScript, InvokePartsSendsTheBytesInBodiesOfOneMebibyte) {
  eval(R"(var posts = []; var statuses = [];
          window.crypto = { randomUUID: () => 'id-2' };
          // The line in front of each body is ASCII here.
          window.TextEncoder = class { encode(s) { return Uint8Array.from(s, (c) => c.charCodeAt(0)); } };
          // fetch copies the body when it is called.
          window.fetch = (url, init) => {
            posts.push({ url, init: { ...init, body: init.body.slice() } });
            const status = statuses.shift() || 200;
            return Promise.resolve({ ok: status === 200, status,
              text: () => Promise.resolve(status !== 200 ? 'refused' : posts.length === 3 ? '{"success":true}' : 'null') });
          };
          var mib = 1 << 20;
          var bytes = (n, v) => new Uint8Array(n).fill(v);
          var parts = [bytes(mib - 3, 97), bytes(5, 98), bytes(mib, 99), bytes(2, 100)];
          var order = [];
          var release; answer = new Promise((r) => { release = r; });
          window.orvHost.invoke('write_file', { filePath: '/y', content: 'before' }).then(() => order.push('before'));
          var got; window.orvHost.invokeParts('write_file', { filePath: '/x', mode: 1 }, 'content', parts)
            .then((v) => { got = v; order.push('parts'); });)");
  // Behind the write asked for first, which has not been answered yet.
  EXPECT_EQ(eval("posts.length"), "0");
  eval("release('{\"success\":true}');");
  EXPECT_EQ(eval("order.join()"), "before,parts");
  EXPECT_EQ(eval("posts.length"), "3");
  EXPECT_EQ(eval("posts.every((p) => p.url === 'app://app/__host/call' && p.init.body instanceof Uint8Array)"), "true");
  const std::string line0 =
      R"({"call":"id-2","part":0,"parts":3,"head":"{\"name\":\"write_file\",\"args\":{\"filePath\":\"/x\",\"mode\":1},\"beside\":[\"content\"]}"})";
  EXPECT_EQ(eval("String.fromCharCode(...posts[0].init.body.subarray(0, posts[0].init.body.indexOf(10)))"), line0);
  EXPECT_EQ(eval("String.fromCharCode(...posts[2].init.body.subarray(0, posts[2].init.body.indexOf(10)))"),
            R"({"call":"id-2","part":2})");
  // Each body after its line: 1 MiB, 1 MiB, then the rest; the bytes in order.
  EXPECT_EQ(eval("posts.map((p) => p.init.body.length - p.init.body.indexOf(10) - 1).join()"), "1048576,1048576,4");
  EXPECT_EQ(eval(R"((() => {
    const join = (list) => {
      const all = new Uint8Array(list.reduce((n, b) => n + b.length, 0));
      let at = 0;
      for (const b of list) { all.set(b, at); at += b.length; }
      return all;
    };
    const sent = join(posts.map((p) => p.init.body.subarray(p.init.body.indexOf(10) + 1)));
    const want = join(parts);
    return sent.length === want.length && sent.every((v, i) => v === want[i]);
  })())"), "true");
  EXPECT_EQ(eval("JSON.stringify(got)"), R"({"success":true})");

  // A refused body rejects the call with the host's text; nothing more is sent.
  eval(R"(posts = []; statuses = [422]; var failed;
          window.orvHost.invokeParts('write_file', { filePath: '/x' }, 'content', parts).catch((e) => { failed = e; });)");
  EXPECT_EQ(eval("posts.length"), "1");
  EXPECT_EQ(eval("failed"), "refused");
  eval(R"(var other; window.orvHost.invokeParts('webdav_write', { url: 'u' }, 'content', parts).catch((e) => { other = e; });)");
  EXPECT_EQ(eval("other"), "invalid command message: only write_file takes its text in parts");
}

// A read goes to the page scheme's read path, after the writes asked for
// before it; its streamed answer (key, value, text) becomes the value with
// the text in place, and a refusal rejects with the bare message.
TEST_F(PageScript, InvokeReadsAFileThroughTheReadPath) {
  eval(R"(var posts = []; var bodies = [];
          // A stand-in for the page's decoder (the engine has none): one
          // byte per character, enough for these texts.
          window.TextDecoder = class { decode(b) { return b ? String.fromCharCode(...b) : ''; } };
          const bytes = (t) => Uint8Array.from(t, (c) => c.charCodeAt(0));
          window.fetch = (url, init) => {
            posts.push({ url, init });
            const chunks = bodies.shift();
            const ok = Array.isArray(chunks);
            return Promise.resolve({
              ok,
              text: () => Promise.resolve(chunks),
              body: { getReader: () => ({ read: () => Promise.resolve(
                chunks.length ? { done: false, value: bytes(chunks.shift()) } : { done: true }) }) },
            });
          };
          bodies.push(['cont', 'ent\n{"success":true,"content":null,', '"error":null}\nab\ncd', '\u0000e']);
          var got; window.orvHost.invoke('read_file', { filePath: '/x' }).then((v) => { got = v; });)");
  EXPECT_EQ(eval("posts.length"), "1");
  EXPECT_EQ(eval("posts[0].url + ' ' + posts[0].init.method + ' ' + posts[0].init.body"),
            R"(app://app/__host/read POST {"name":"read_file","args":{"filePath":"/x"}})");
  EXPECT_EQ(eval("Object.keys(got).join()"), "success,content,error");
  EXPECT_EQ(eval("got.content === 'ab\\ncd\\u0000e' && got.success === true && got.error === null"), "true");

  // A short text comes inside the value; a refusal rejects.
  eval(R"JS(bodies.push(['\n{"success":false,"content":null,"error":"No such file or directory (os error 2)"}\n']);
          window.orvHost.invoke('read_file', { filePath: '/y' }).then((v) => { got = v; });
          bodies.push('invalid command message: not an object'); var failed;
          window.orvHost.invoke('read_file', { filePath: '/z' }).catch((e) => { failed = e; });)JS");
  EXPECT_EQ(eval("JSON.stringify(got)"),
            R"JS({"success":false,"content":null,"error":"No such file or directory (os error 2)"})JS");
  EXPECT_EQ(eval("failed"), "invalid command message: not an object");

  // A read asked for after a write of its file goes once the write is
  // answered; a read of another file does not wait for it.
  eval(R"(var release; answer = new Promise((r) => { release = r; });
          window.orvHost.invoke('write_file', { filePath: '/x', content: 'new' });
          bodies.push(['\n{"success":true,"content":"other","error":null}\n']); var other;
          window.orvHost.invoke('read_file', { filePath: '/other' }).then((v) => { other = v; });
          bodies.push(['\n{"success":true,"content":"new","error":null}\n']); got = null;
          window.orvHost.invoke('read_file', { filePath: '/x' }).then((v) => { got = v; });)");
  EXPECT_EQ(eval("posts.length"), "4");
  EXPECT_EQ(eval("posts[3].init.body"), R"({"name":"read_file","args":{"filePath":"/other"}})");
  EXPECT_EQ(eval("other.content + ' ' + got"), "other null");
  eval("release('{\"success\":true,\"error\":null}');");
  EXPECT_EQ(eval("posts.length"), "5");
  EXPECT_EQ(eval("got.content"), "new");
}

// What the read path takes (a read_file message and nothing else) and how it
// answers: the beside key, the value, then the long text as it is; a failure
// as the bare message.
TEST(ReadPath, TakesOnlyReadsAndAnswersWithTheTextBesideTheValue) {
  auto call = parse_read_request(R"({"name":"read_file","args":{"filePath":"/a b"}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args.dump(), R"({"filePath":"/a b"})");
  const std::pair<const char*, const char*> refused[] = {
      {"", "invalid command message: "},
      {"[]", "invalid command message: not an object"},
      {R"({"args":{}})", "invalid command message: the command name is missing"},
      {R"({"name":"write_file","args":{"filePath":"/a","content":"x"}})",
       "invalid command message: command write_file cannot be sent to the read path"},
      {R"({"name":"delete_file","args":{"filePath":"/a"}})",
       "invalid command message: command delete_file cannot be sent to the read path"},
  };
  for (const auto& [body, error] : refused) {
    auto parsed = parse_read_request(body);
    ASSERT_FALSE(parsed) << body;
    EXPECT_TRUE(parsed.error().starts_with(error)) << parsed.error();
  }

  const auto drain = [](StreamAnswer answer) {
    std::string out;
    char buffer[7];
    for (gssize n; (n = g_input_stream_read(answer.stream, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    g_object_unref(answer.stream);
    EXPECT_EQ(static_cast<gint64>(out.size()), answer.size);
    return std::pair(answer.status, out);
  };
  const std::string text = std::string("\xef\xbb\xbfline\n\0\xd1\x8f", 11);
  EXPECT_EQ(drain(read_answer(Outcome::value_beside(R"({"success":true,"content":null,"error":null})", "content", text))),
            std::pair(200u, "content\n" R"({"success":true,"content":null,"error":null})" "\n" + text));
  EXPECT_EQ(drain(read_answer(Outcome::value(R"({"success":true,"content":"x","error":null})"))),
            std::pair(200u, std::string("\n" R"({"success":true,"content":"x","error":null})" "\n")));
  EXPECT_EQ(drain(read_answer(Outcome::error("missing argument filePath"))),
            std::pair(422u, std::string("missing argument filePath")));
}

TEST(Channel, ReadsTheLineInFrontOfEachPart) {
  auto first = parse_body_part(R"({"call":"c1","part":0,"parts":2,"head":"{\"name\":\"write_file\"}"})");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->call, "c1");
  EXPECT_EQ(first->part, 0u);
  EXPECT_EQ(first->parts, 2u);
  EXPECT_EQ(first->head, R"({"name":"write_file"})");
  auto later = parse_body_part(R"({"call":"c1","part":1})");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->part, 1u);

  for (const char* bad : {
           "", "not json", "[]", R"({"part":0,"parts":1,"head":"{}"})", R"({"call":"","part":1})",
           R"({"call":1,"part":1})", R"({"call":"c","part":-1})", R"({"call":"c","part":"1"})",
           R"({"call":"c","part":0,"head":"{}"})", R"({"call":"c","part":0,"parts":0,"head":"{}"})",
           R"({"call":"c","part":0,"parts":1})", R"({"call":"c","part":0,"parts":1,"head":{}})",
       }) {
    auto parsed = parse_body_part(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), "invalid command message: a part of its text does not say which call it belongs to");
  }
}

TEST_F(PageScript, InvokeRejectsWithTheBareMessage) {
  eval(R"(answer = Promise.reject(new Error('command nope not found'));
          var err; window.orvHost.invoke('nope').catch((e) => { err = e; });)");
  EXPECT_EQ(eval("typeof err + ':' + err"), "string:command nope not found");
}

TEST_F(PageScript, EventsReachListenersUntilUnlistened) {
  eval(R"(var got = []; var un;
          window.orvHost.listen('hotkey-note-insert', (e) => got.push(e.payload)).then((f) => { un = f; });
          window.orvHost.listen('hotkey-note-insert', (e) => got.push('second'));
          window.orvHost.listen('other', () => got.push('wrong'));)");
  const std::string payload = "\"line \\\"one\\\"\\n</script>\\u2028 ');alert(1);//\"";
  auto script = event_script("hotkey-note-insert", payload);
  ASSERT_TRUE(script);
  eval(*script);
  EXPECT_EQ(eval("JSON.stringify(got)"), "[\"line \\\"one\\\"\\n</script>\u2028 ');alert(1);//\",\"second\"]");
  eval("un();");
  eval(*event_script("hotkey-note-insert", R"({"b":[1,2],"a":null})"));
  EXPECT_EQ(eval("got.length + ':' + got[2]"), "3:second");
  // Event names are literals too.
  ASSERT_TRUE(event_script("x\");throw 1;//", "null"));
  eval(*event_script("x\");throw 1;//", "null"));
  EXPECT_FALSE(event_script("hotkey-task-insert", "not json"));
  EXPECT_FALSE(event_script("hotkey-task-insert", "1; alert(1)"));
}

// Their arguments are read by the dispatcher (tests/host/dispatch).
TEST(Extensions, FilterPatternsIgnoreCase) {
  EXPECT_EQ(extension_pattern("txt"), "*.[tT][xX][tT]");
  EXPECT_EQ(extension_pattern("t*"), "*.[tT][*]");
}

TEST(Extensions, OnlyTheirOwnCommands) {
  EXPECT_EQ(extension_of("dialog_ask"), Extension::dialogs);
  EXPECT_EQ(extension_of("launcher_execute"), Extension::launcher);
  for (const char* other : {"file_exists", "fs_read_file", "clipboard_read_text", "global_shortcut_register", "Dialog_open"})
    EXPECT_FALSE(extension_of(other)) << other;
}

TEST(Paths, AppDataFolderIsTheUserDataFolderAndTheIdentifier) {
  ShellApp app({}, std::make_unique<HotkeyState>(), std::make_unique<CloseAllowed>(), {}, {});
  const char* data_home = g_getenv("XDG_DATA_HOME");
  const std::string base = data_home && *data_home ? data_home : std::string(g_get_home_dir()) + "/.local/share";
  EXPECT_EQ(app.app_data_dir(), base + "/com.quillbramble.orv");
  EXPECT_EQ(app.temp_dir(), g_get_tmp_dir());
}

// Spins the main loop until done() or the time runs out.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A file manager on the session bus: records what it is asked to show.
TEST(Launcher, AsksTheFileManagerToShowTheFile) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under tools/headless)";
  static const char* xml =
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
      "</method></interface></node>";
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(bus) << error->message;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  static std::vector<std::string> shown;
  GDBusInterfaceVTable vtable{};
  vtable.method_call = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                          GDBusMethodInvocation* invocation, gpointer) {
    g_autoptr(GVariantIter) uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(params, "(as&s)", &uris, &startup);
    const char* uri = nullptr;
    while (g_variant_iter_loop(uris, "&s", &uri)) shown.push_back(uri);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  };
  guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                                   nullptr, nullptr, &error);
  ASSERT_GT(object, 0u) << error->message;
  bool owned = false;
  guint name = g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer owned) { *static_cast<bool*>(owned) = true; }, nullptr, &owned,
      nullptr);
  ASSERT_TRUE(iterate_until([&] { return owned; }, std::chrono::seconds(5)));

  std::optional<Outcome> outcome;
  show_item("/tmp/orv shell/заметки.txt", [&](Outcome o) { outcome = std::move(o); });
  ASSERT_TRUE(iterate_until([&] { return outcome.has_value(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(outcome->ok) << outcome->text;
  EXPECT_EQ(outcome->text, "null");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "file:///tmp/orv%20shell/%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8.txt");

  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(bus, object);
}

// The program cannot start its shell without a display: one line on
// standard error and exit code 101.
TEST(Startup, NoDisplayEndsWithCode101) {
  gchar** env = g_get_environ();
  env = g_environ_unsetenv(env, "DISPLAY");
  env = g_environ_unsetenv(env, "WAYLAND_DISPLAY");
  const std::string program = ORV_BUILD_DIR "/quillbramble-orv";
  const char* argv[] = {"timeout", "60", program.c_str(), nullptr};
  gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                        nullptr, &err, &status, &error);
  g_strfreev(env);
  ASSERT_TRUE(spawned) << error->message;
  const std::string stderr_text = err ? err : "";
  g_free(err);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101) << stderr_text;
  EXPECT_NE(stderr_text.find("cannot open the X11 display\n"), std::string::npos) << stderr_text;
}

TEST(WorkerPool, TasksThatWaitOnEachOtherAllRunAndAnswerOnTheMainLoop) {
  const auto main_thread = std::this_thread::get_id();
  constexpr int kTasks = 8;
  std::atomic<int> started{0};
  std::mutex lock;
  std::vector<std::thread::id> answered_on;
  {
    WorkerPool pool;
    for (int i = 0; i < kTasks; ++i)
      pool.spawn([&] {
        // Each task holds its worker until every task has started: this
        // only ends when the pool gives each one a thread.
        ++started;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started < kTasks && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run_on_main([&] {
          std::lock_guard<std::mutex> g(lock);
          answered_on.push_back(std::this_thread::get_id());
        });
      });
    ASSERT_TRUE(iterate_until(
        [&] {
          std::lock_guard<std::mutex> g(lock);
          return answered_on.size() == kTasks;
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(started, kTasks);
    EXPECT_EQ(pool.thread_count(), static_cast<std::size_t>(kTasks));
  }
  for (auto id : answered_on) EXPECT_EQ(id, main_thread);
}

// Tasks sent one after another, each after the last has finished, all run
// on the one worker; tasks still queued when the pool goes are run first.
TEST(WorkerPool, ReusesIdleWorkersAndFinishesQueuedTasksOnDestruction) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool;
    for (int i = 1; i <= 20; ++i) {
      pool.spawn([&] { ++ran; });
      ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(5)));
      ASSERT_EQ(ran, i);
    }
    EXPECT_EQ(pool.thread_count(), 1u);
    std::atomic<bool> release{false};
    pool.spawn([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 30; ++i) pool.spawn([&] { ++ran; });
    release = true;
  }
  EXPECT_EQ(ran, 50);
}

// Workers that were needed at once end after their idle time, and the pool
// grows again for the next burst.
TEST(WorkerPool, IdleWorkersEnd) {
  WorkerPool pool(std::chrono::milliseconds(50));
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> waiting{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 40; ++i) pool.spawn([&] {
        ++waiting;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    ASSERT_TRUE(iterate_until([&] { return waiting == 40; }, std::chrono::seconds(10)));
    EXPECT_EQ(pool.thread_count(), 40u);
    release = true;
    ASSERT_TRUE(iterate_until([&] { return pool.thread_count() == 0; }, std::chrono::seconds(10)));
  }
}

TEST(WorkerPool, WaitIdleWaitsForRunningTasksWithinItsLimit) {
  WorkerPool pool;
  std::atomic<bool> release{false};
  pool.spawn([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(pool.wait_idle(std::chrono::milliseconds(50)));
  release = true;
  EXPECT_TRUE(pool.wait_idle(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace orv::shell
