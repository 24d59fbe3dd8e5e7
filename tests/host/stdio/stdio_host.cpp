// The host's commands on standard input and output, for page tests that run
// the store under Node against the real command bodies: one JSON message a
// line in, {"id", "name", "args"}; one answer a line out, {"id", "ok":true,
// "value"} or {"id", "ok":false, "error"}, in the order the answers come
// (worker commands answer when they finish). Events the host emits come out
// as {"event", "payload"}. Everything goes through the dispatcher the window
// uses. There is no window: the window commands act on a stand-in that
// only records; the application-data and temporary folders are GLib's, so
// XDG_DATA_HOME and TMPDIR place them. The credential store lives in memory
// for the life of the process. The process ends at the end of its input,
// once every answer is out.
#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/hotkeys.h"
#include "commands/password_commands.h"
#include "commands/window_commands.h"
#include "host.h"
#include "commands/dispatch.h"

namespace {

// Key order is part of every answer: ordered throughout.
using json = nlohmann::ordered_json;

constexpr const char* kIdentifier = "com.quillbramble.orv";

class Output {
 public:
  void line(const json& message) {
    std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> guard(lock_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex lock_;
};

class MemoryCredentials : public orv::CredentialStore {
 public:
  orv::Status save(const std::string& service, const std::string& account, const std::string& secret) override {
    std::lock_guard<std::mutex> guard(lock_);
    secrets_[service + '\n' + account] = secret;
    return orv::done();
  }
  orv::Result<std::optional<std::string>> load(const std::string& service, const std::string& account) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = secrets_.find(service + '\n' + account);
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  orv::Result<bool> remove(const std::string& service, const std::string& account) override {
    std::lock_guard<std::mutex> guard(lock_);
    return secrets_.erase(service + '\n' + account) > 0;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::string> secrets_;
};

class StdioApp : public orv::App {
 public:
  explicit StdioApp(Output& out) : out_(out) {}
  ~StdioApp() override { join_all(); }

  std::optional<std::string> app_data_dir() override {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::nullopt;
    g_autofree char* path = g_build_filename(base, kIdentifier, nullptr);
    return std::string(path);
  }
  std::string temp_dir() override { return g_get_tmp_dir(); }
  void emit(const std::string& event, const std::string& payload_json) override {
    json payload = json::parse(payload_json, nullptr, false);
    out_.line({{"event", event}, {"payload", payload.is_discarded() ? json() : payload}});
  }
  void spawn(std::function<void()> task) override {
    std::lock_guard<std::mutex> guard(lock_);
    threads_.emplace_back(std::move(task));
  }
  orv::HotkeyState& hotkey_state() override { return hotkeys_; }
  orv::CloseAllowed& close_allowed() override { return close_; }
  orv::CredentialStore* credential_store() override { return &credentials_; }

  void join_all() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard<std::mutex> guard(lock_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }

 private:
  Output& out_;
  std::mutex lock_;
  std::vector<std::thread> threads_;
  orv::HotkeyState hotkeys_;
  orv::CloseAllowed close_;
  MemoryCredentials credentials_;
};

// The window stand-in: a close request is reported as an event, so a test
// can see that force_close asked for one.
class StdioWindow : public orv::Window {
 public:
  explicit StdioWindow(StdioApp& app) : app_(app) {}
  void open_devtools() override {}
  void request_close() override { app_.emit("window-closed", "null"); }
  std::optional<std::string> set_always_on_top(bool) override { return std::nullopt; }

 private:
  StdioApp& app_;
};

// The answer's JSON value, with a long text that travels beside it put back
// under its key.
json answer_value(const orv::Outcome& outcome) {
  json value = json::parse(outcome.text, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  if (!outcome.beside_key.empty() && value.is_object()) value[outcome.beside_key] = outcome.beside;
  return value;
}

}  // namespace

int main() {
  Output out;
  StdioApp app(out);
  StdioWindow window(app);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json id = nullptr;
    auto message = orv::parse_message_json(line);
    if (!message || !message->is_object() || !message->contains("name") || !(*message)["name"].is_string()) {
      out.line({{"id", id}, {"ok", false}, {"error", "invalid message: " + (message ? std::string("no name") : message.error())}});
      continue;
    }
    if (message->contains("id")) id = json::parse((*message)["id"].dump());
    std::string name = (*message)["name"].get<std::string>();
    orv::Args args = message->contains("args") ? (*message)["args"] : orv::Args::object();
    bool handled = orv::invoke_handler(app, window, name, std::move(args), [&out, id](orv::Outcome outcome) {
      if (outcome.ok) {
        out.line({{"id", id}, {"ok", true}, {"value", answer_value(outcome)}});
      } else {
        out.line({{"id", id}, {"ok", false}, {"error", outcome.text}});
      }
    });
    if (!handled) out.line({{"id", id}, {"ok", false}, {"error", "command " + name + " not found"}});
  }
  app.join_all();
  return 0;
}
