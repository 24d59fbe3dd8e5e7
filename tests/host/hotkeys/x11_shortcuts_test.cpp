// The X11 hot-key service and set_hotkeys against a real X server (the
// headless session's Xvfb): grabs seen from another X client, presses sent
// with xdotool, clipboard text placed with xclip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "../dispatch/test_host.h"
#include "../support/gtk_loop.h"
#include "commands/hotkeys.h"
#include "shell/global_shortcuts_x11.h"
#include "shell/hotkey_handler.h"

extern char** environ;

namespace {

using orv::HotkeyBinding;
using orv::X11GlobalShortcuts;

// X modifier masks (X11/X.h, whose macros clash with the test framework).
constexpr unsigned ShiftMask = 1, LockMask = 2, ControlMask = 4, Mod1Mask = 8, Mod2Mask = 16, Mod4Mask = 64;
constexpr unsigned kCtrlShiftAlt = ControlMask | ShiftMask | Mod1Mask;

HotkeyBinding binding(const char* text) { return orv::parse_shortcut(text).binding.value(); }

// A child process with a pipe to its standard input and, optionally, one
// from its standard output. Ended by closing its input, then by SIGTERM.
class Child {
 public:
  Child(std::vector<std::string> argv, bool read_output) {
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (read_output && pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (read_output) {
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    input_ = in[1];
    if (read_output) {
      close(out[1]);
      output_ = out[0];
    }
  }
  ~Child() { stop(); }

  bool write_input(const std::string& text) {
    return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // One line of output, waiting at most 10 s.
  std::string read_line() {
    std::string line;
    char c;
    while (true) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0 || read(output_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  void stop() {
    close_input();
    if (output_ >= 0) close(output_);
    output_ = -1;
    if (pid_ <= 0) return;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return void(pid_ = -1);
      if (i == 100) kill(pid_, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// Another X client holding one combination (exactly these modifiers).
class Holder {
 public:
  Holder(const char* keysym, unsigned mods)
      : child_({ORV_BUILD_DIR "/tests/host/hotkeys/x11_grab_holder", keysym, std::to_string(mods)}, true),
        status_(child_.read_line()) {}
  bool holds() const { return status_ == "held"; }
  const std::string& status() const { return status_; }

 private:
  Child child_;
  std::string status_;
};

bool other_can_grab(const char* keysym, unsigned mods) { return Holder(keysym, mods).holds(); }

using orv::test::pump_for;
using orv::test::pump_until;

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("timeout 10 xdotool " + args).c_str()), 0) << args; }

class X11Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!orv::test::gtk_display_ready()) GTEST_SKIP() << "needs an X display (run under tools/headless)";
  }
};

struct Press {
  HotkeyBinding combo;
  bool pressed;
};

class X11Shortcuts : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    std::string error;
    service_ = X11GlobalShortcuts::create([this](const HotkeyBinding& c, bool p) { presses_.push_back({c, p}); },
                                          &error);
    ASSERT_TRUE(service_) << error;
  }

  std::unique_ptr<X11GlobalShortcuts> service_;
  std::vector<Press> presses_;
};

TEST_F(X11Shortcuts, RegistrationHoldsEveryLockVariantUntilUnregistered) {
  HotkeyBinding c = binding("Ctrl+Shift+Alt+C");
  ASSERT_EQ(service_->register_shortcut(c), std::nullopt);
  const unsigned variants[] = {kCtrlShiftAlt, kCtrlShiftAlt | LockMask, kCtrlShiftAlt | Mod2Mask,
                               kCtrlShiftAlt | LockMask | Mod2Mask};
  for (unsigned m : variants) EXPECT_FALSE(other_can_grab("c", m)) << m;
  EXPECT_TRUE(other_can_grab("c", ControlMask | ShiftMask)) << "only the exact combination is taken";

  ASSERT_EQ(service_->unregister_shortcut(c), std::nullopt);
  for (unsigned m : variants) EXPECT_TRUE(other_can_grab("c", m)) << m;
  EXPECT_NE(service_->unregister_shortcut(c), std::nullopt) << "nothing left to unregister";
}

TEST_F(X11Shortcuts, CombinationHeldByAnotherClientIsRefused) {
  HotkeyBinding c = binding("Ctrl+Shift+Alt+C");
  {
    Holder other("c", kCtrlShiftAlt);
    ASSERT_TRUE(other.holds()) << other.status();
    EXPECT_EQ(service_->register_shortcut(c), "HotKey already registered: Ctrl+Shift+Alt+C");
    // The lock variants that were granted before the refusal are given back.
    EXPECT_TRUE(other_can_grab("c", kCtrlShiftAlt | LockMask));
    EXPECT_TRUE(other_can_grab("c", kCtrlShiftAlt | Mod2Mask));
  }
  EXPECT_EQ(service_->register_shortcut(c), std::nullopt) << "free again once the other client is gone";
}

TEST_F(X11Shortcuts, SameCombinationTwiceInOneProcessIsRefused) {
  HotkeyBinding f = binding("Win+F12");
  ASSERT_EQ(service_->register_shortcut(f), std::nullopt);
  EXPECT_EQ(service_->register_shortcut(f), "HotKey already registered: Super+F12");
  ASSERT_EQ(service_->unregister_shortcut(f), std::nullopt);
  EXPECT_TRUE(other_can_grab("F12", Mod4Mask)) << "one unregister releases it";
}

TEST_F(X11Shortcuts, PressesReachTheHandlerOncePerHold) {
  HotkeyBinding c = binding("Ctrl+Shift+Alt+C");
  HotkeyBinding f5 = binding("F5");
  ASSERT_EQ(service_->register_shortcut(c), std::nullopt);
  ASSERT_EQ(service_->register_shortcut(f5), std::nullopt);

  xdotool("key ctrl+shift+alt+c");
  ASSERT_TRUE(pump_until([&] { return presses_.size() >= 2; }));
  ASSERT_EQ(presses_.size(), 2u);
  EXPECT_EQ(presses_[0].combo, c);
  EXPECT_TRUE(presses_[0].pressed);
  EXPECT_EQ(presses_[1].combo, c);
  EXPECT_FALSE(presses_[1].pressed);

  // Other modifiers: not this combination.
  presses_.clear();
  xdotool("key ctrl+shift+c shift+F5");
  pump_for(300);
  EXPECT_TRUE(presses_.empty());

  // Caps Lock and Num Lock on: still the combination.
  xdotool("key Caps_Lock Num_Lock");
  xdotool("key F5");
  xdotool("key Caps_Lock Num_Lock");
  ASSERT_TRUE(pump_until([&] { return presses_.size() >= 2; }));
  EXPECT_EQ(presses_[0].combo, f5);
  EXPECT_TRUE(presses_[0].pressed);

  // Held long enough for the key to repeat: one press, one release.
  presses_.clear();
  xdotool("keydown F5 sleep 1.2 keyup F5");
  ASSERT_TRUE(pump_until([&] { return presses_.size() >= 2; }));
  pump_for(200);
  ASSERT_EQ(presses_.size(), 2u);
  EXPECT_TRUE(presses_[0].pressed);
  EXPECT_FALSE(presses_[1].pressed);
}

// An App whose global-shortcut service is the real X11 one, with the
// application's own handler (no main window).
class ShortcutApp : public orv::test::TestApp {
 public:
  orv::GlobalShortcuts* global_shortcuts() override { return service.get(); }
  void emit(const std::string& event, const std::string& payload_json) override {
    emitted_at.push_back(std::chrono::steady_clock::now());
    TestApp::emit(event, payload_json);
  }
  std::unique_ptr<X11GlobalShortcuts> service;
  std::vector<std::chrono::steady_clock::time_point> emitted_at;
};

class SetHotkeys : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    std::string error;
    app_.service = X11GlobalShortcuts::create(
        [this](const HotkeyBinding& c, bool p) { orv::on_global_shortcut(app_, nullptr, c, p); }, &error);
    ASSERT_TRUE(app_.service) << error;
    // As the set-up step leaves it: the defaults registered.
    ASSERT_EQ(app_.service->register_shortcut(app_.hotkeys.task_shortcut), std::nullopt);
    ASSERT_EQ(app_.service->register_shortcut(app_.hotkeys.note_shortcut), std::nullopt);
  }

  orv::Outcome set(const std::string& task, const std::string& note) {
    nlohmann::json args = {{"taskShortcut", task}, {"noteShortcut", note}};
    return orv::test::sync_call(app_, window_, "set_hotkeys", args.dump());
  }

  ShortcutApp app_;
  orv::test::TestWindow window_;
};

TEST_F(SetHotkeys, ReplacesBothCombinations) {
  orv::Outcome out = set("Ctrl+Alt+T", "Win+F5");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "null");
  EXPECT_EQ(app_.hotkeys.task_shortcut, binding("Ctrl+Alt+T"));
  EXPECT_EQ(app_.hotkeys.note_shortcut, binding("Win+F5"));
  EXPECT_FALSE(other_can_grab("t", ControlMask | Mod1Mask));
  EXPECT_FALSE(other_can_grab("F5", Mod4Mask));
  EXPECT_TRUE(other_can_grab("c", kCtrlShiftAlt)) << "old task combination released";
  EXPECT_TRUE(other_can_grab("v", kCtrlShiftAlt)) << "old note combination released";

  // Sent again after every change of the page's store: harmless.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(set("Ctrl+Alt+T", "Win+F5").text, "null");
  EXPECT_FALSE(other_can_grab("t", ControlMask | Mod1Mask));
}

TEST_F(SetHotkeys, AnUnreadableTextChangesNothing) {
  orv::HotkeyBinding task = app_.hotkeys.task_shortcut, note = app_.hotkeys.note_shortcut;
  for (auto [t, n, error] : {std::tuple{"Ctrl+Alt+T", "Ctrl+c", "unknown key: c"},
                             std::tuple{"Ctrl+Space", "Ctrl+Alt+N", "unknown key: Space"}}) {
    orv::Outcome out = set(t, n);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, error);
    EXPECT_EQ(app_.hotkeys.task_shortcut, task);
    EXPECT_EQ(app_.hotkeys.note_shortcut, note);
    EXPECT_FALSE(other_can_grab("c", kCtrlShiftAlt)) << "the old task combination still works";
    EXPECT_FALSE(other_can_grab("v", kCtrlShiftAlt)) << "the old note combination still works";
    EXPECT_TRUE(other_can_grab("t", ControlMask | Mod1Mask));
  }
}

// The new bindings are stored even when their registration fails; after a
// refused task combination the note combination is not registered either.
TEST_F(SetHotkeys, CombinationHeldElsewhereIsStoredButInactive) {
  struct Case {
    const char* held;
    const char* error;
  };
  for (Case c : {Case{"t", "HotKey already registered: Ctrl+Alt+T"}, Case{"n", "HotKey already registered: Ctrl+Alt+N"}}) {
    SCOPED_TRACE(c.held);
    const bool task_held = c.held == std::string("t");
    Holder other(c.held, ControlMask | Mod1Mask);
    ASSERT_TRUE(other.holds());
    orv::Outcome out = set("Ctrl+Alt+T", "Ctrl+Alt+N");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, c.error);
    EXPECT_EQ(app_.hotkeys.task_shortcut, binding("Ctrl+Alt+T")) << "stored even though inactive";
    EXPECT_EQ(app_.hotkeys.note_shortcut, binding("Ctrl+Alt+N"));
    if (task_held) {
      EXPECT_TRUE(other_can_grab("n", ControlMask | Mod1Mask)) << "the note combination is not registered";
    } else {
      EXPECT_FALSE(other_can_grab("t", ControlMask | Mod1Mask)) << "the task combination is registered";
    }
    EXPECT_TRUE(other_can_grab("c", kCtrlShiftAlt));
  }
}

// Fills the CLIPBOARD selection with xclip running in the foreground; the
// selection stays served until the object goes.
class Clipboard {
 public:
  Clipboard(const std::string& data, const char* target)
      : child_({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"}, false) {
    child_.write_input(data);
    child_.close_input();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // xclip takes the selection
  }

 private:
  Child child_;
};

TEST_F(SetHotkeys, SameTextForBothRejectsAndPressesInsertTasks) {
  orv::Outcome out = set("Ctrl+Alt+T", "Ctrl + Alt + T");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "HotKey already registered: Ctrl+Alt+T");

  Clipboard clip("купить молоко \"2 л\"", "UTF8_STRING");
  xdotool("key ctrl+alt+t");
  ASSERT_TRUE(pump_until([&] { return !app_.events.empty(); }));
  pump_for(200);
  ASSERT_EQ(app_.events.size(), 1u);
  EXPECT_EQ(app_.events[0].first, "hotkey-task-insert");
  EXPECT_EQ(app_.events[0].second, "\"купить молоко \\\"2 л\\\"\"");
}

TEST_F(SetHotkeys, PressWithoutTextOnTheClipboardSendsEmptyText) {
  Clipboard clip(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
  xdotool("key ctrl+shift+alt+v");
  ASSERT_TRUE(pump_until([&] { return !app_.events.empty(); }));
  EXPECT_EQ(app_.events[0].first, "hotkey-note-insert");
  EXPECT_EQ(app_.events[0].second, "\"\"");
}

// The page sends set_hotkeys after every insert, so the combination is
// registered again while its keys may still be held: a hold past the key
// repeat delay still inserts once.
TEST_F(SetHotkeys, AHeldCombinationInsertsOnceThoughRegisteredAgain) {
  ASSERT_EQ(set("Ctrl+Alt+T", "Ctrl+Alt+N").text, "null");
  std::atomic<bool> released{false};
  std::thread hold([&] {
    std::system("timeout 10 xdotool keydown ctrl+alt+t sleep 1.5 keyup ctrl+alt+t");
    released = true;
  });
  size_t seen = 0;
  bool done = pump_until(
      [&] {
        if (app_.events.size() > seen) {
          seen = app_.events.size();
          EXPECT_EQ(set("Ctrl+Alt+T", "Ctrl+Alt+N").text, "null");
        }
        return released.load();
      },
      15000);
  hold.join();
  ASSERT_TRUE(done);
  pump_for(200);
  EXPECT_EQ(app_.events.size(), 1u);
}

// With the main window: it is shown at once, the clipboard text reaches the
// page only after the pause, and presses in quick succession keep their
// order.
TEST_F(SetHotkeys, APressShowsTheWindowThenSendsTheTextAfterThePause) {
  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  Clipboard clip("заметка", "UTF8_STRING");
  const HotkeyBinding task = app_.hotkeys.task_shortcut, note = app_.hotkeys.note_shortcut;

  // A release, or a combination that is neither binding: nothing at all.
  orv::on_global_shortcut(app_, GTK_WINDOW(main), task, false);
  orv::on_global_shortcut(app_, GTK_WINDOW(main), binding("Ctrl+Alt+Q"), true);
  EXPECT_FALSE(gtk_widget_get_visible(main));

  const auto pressed_at = std::chrono::steady_clock::now();
  orv::on_global_shortcut(app_, GTK_WINDOW(main), task, true);
  EXPECT_TRUE(gtk_widget_get_visible(main));
  orv::on_global_shortcut(app_, GTK_WINDOW(main), note, true);
  ASSERT_TRUE(pump_until([&] { return app_.events.size() >= 2; }));
  pump_for(300);
  using Event = std::pair<std::string, std::string>;
  EXPECT_EQ(app_.events, (std::vector<Event>{{"hotkey-task-insert", "\"заметка\""},
                                             {"hotkey-note-insert", "\"заметка\""}}));
  EXPECT_GE(app_.emitted_at.front() - pressed_at, std::chrono::milliseconds(orv::kHotkeyPauseMs));
  gtk_widget_destroy(main);
}

}  // namespace
