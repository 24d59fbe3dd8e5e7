// A test stand-in for the shell: an App whose workers are plain threads
// (or held until the test releases them), a Window that records what it
// was asked, and a helper that sends one call through the dispatcher and
// waits (bounded) for its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/hotkeys.h"
#include "commands/window_commands.h"
#include "host.h"
#include "commands/dispatch.h"

namespace orv::test {

class TestApp : public App {
 public:
  ~TestApp() override {
    release_held();
    for (auto& t : threads_) t.join();
  }

  std::optional<std::string> app_data_dir() override { return app_data; }
  std::string temp_dir() override { return temp; }
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard<std::mutex> guard(lock_);
    events.emplace_back(event, payload_json);
  }
  void spawn(std::function<void()> task) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++spawned;
    if (hold_tasks) {
      held_.push_back(std::move(task));
    } else {
      threads_.emplace_back(std::move(task));
    }
  }
  HotkeyState& hotkey_state() override { return hotkeys; }
  CloseAllowed& close_allowed() override { return close; }
  CredentialStore* credential_store() override { return credentials; }

  // Starts every held task, each on its own thread.
  void release_held() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& task : held_) threads_.emplace_back(std::move(task));
    held_.clear();
  }
  size_t held_count() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_.size();
  }

  std::optional<std::string> app_data = std::string("/tmp/orv-test-data/com.quillbramble.orv");
  std::string temp = "/tmp";
  bool hold_tasks = false;
  int spawned = 0;
  std::vector<std::pair<std::string, std::string>> events;
  HotkeyState hotkeys;
  CredentialStore* credentials = nullptr;  // the password tests give the real store
  CloseAllowed close;

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> held_;
  std::vector<std::thread> threads_;
};

class TestWindow : public Window {
 public:
  void open_devtools() override { ++devtools_opened; }
  void request_close() override { ++close_requests; }
  std::optional<std::string> set_always_on_top(bool on_top) override {
    on_top_calls.push_back(on_top);
    return on_top_error;
  }
  bool offers(std::string_view command) const override { return offered.contains(std::string(command)); }
  void show_file_dialog(bool save, const FileDialogRequest& request, Reply reply) override {
    file_dialogs.emplace_back(save, request);
    reply(dialog_answer);
  }
  void show_message(bool ask, const MessageRequest& request, Reply reply) override {
    messages.emplace_back(ask, request);
    reply(dialog_answer);
  }
  void show_item(const std::string& path, Reply reply) override {
    shown_items.push_back(path);
    reply(dialog_answer);
  }

  int devtools_opened = 0;
  int close_requests = 0;
  std::vector<bool> on_top_calls;
  std::optional<std::string> on_top_error;
  // The shell's extension commands this window offers (none unless set).
  std::set<std::string> offered;
  // What the dialogs were asked (save / ask first) and what they answer.
  std::vector<std::pair<bool, FileDialogRequest>> file_dialogs;
  std::vector<std::pair<bool, MessageRequest>> messages;
  std::vector<std::string> shown_items;
  Outcome dialog_answer = Outcome::null();
};

// One call in flight.
class Call {
 public:
  bool handled = false;
  bool answered_inline = false;  // answered before invoke_handler returned

  // The answer, waiting at most `limit`; nullopt when none came.
  std::optional<Outcome> wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> guard(state_->lock);
    if (!state_->done.wait_for(guard, limit, [&] { return !state_->answers.empty(); })) return std::nullopt;
    return state_->answers.front();
  }
  size_t answer_count() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->answers.size();
  }

  struct State {
    std::mutex lock;
    std::condition_variable done;
    std::vector<Outcome> answers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline Call send(App& app, Window& window, const std::string& name, const std::string& args_json) {
  Call call;
  auto state = call.state_;
  call.handled = invoke_handler(app, window, name, args_json, [state](Outcome outcome) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->answers.push_back(std::move(outcome));
    state->done.notify_all();
  });
  call.answered_inline = call.answer_count() > 0;
  return call;
}

// Sends a synchronous command and returns its answer, which must have come
// before the dispatcher returned.
inline Outcome sync_call(App& app, Window& window, const std::string& name, const std::string& args_json) {
  Call call = send(app, window, name, args_json);
  if (!call.handled) return Outcome::error("<not handled>");
  if (!call.answered_inline) return Outcome::error("<not answered inline>");
  return *call.wait();
}

// Sends a command and returns its answer, made inline or on a worker.
inline Outcome answer_of(App& app, Window& window, const std::string& name, const std::string& args_json) {
  Call call = send(app, window, name, args_json);
  if (!call.handled) return Outcome::error("<not handled>");
  return call.wait().value_or(Outcome::error("<no answer>"));
}

}  // namespace orv::test
