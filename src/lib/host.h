// The host's view of the desktop shell, as the command dispatcher and the
// command bodies see it. The shell (lib/shell) implements these interfaces;
// tests implement them without a display.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge_protocol.h"

namespace orv {

struct HotkeyState;   // lib/commands/hotkeys.h
struct CloseAllowed;  // lib/commands/window_commands.h
class GlobalShortcuts;  // lib/commands/hotkeys.h
class CredentialStore;  // lib/commands/password_commands.h

// Texts of a value at least this long travel beside its JSON text.
inline constexpr std::size_t kLongAnswerText = bridge::kLongText;

// The outcome of one command: a JSON value that resolves the page's promise,
// or a message string that rejects it.
struct Outcome {
  bool ok = true;
  std::string text;  // ok: the value as JSON text; !ok: the bare message
  // A long text of the value (a whole file) that travels beside its JSON
  // rather than inside it, so it is neither escaped nor parsed: the value's
  // key `beside_key`, null in `text`, holds these UTF-8 bytes.
  std::string beside_key;
  std::string beside;

  static Outcome value(std::string json_text) { return {true, std::move(json_text), {}, {}}; }
  static Outcome value_beside(std::string json_text, std::string key, std::string long_text) {
    return {true, std::move(json_text), std::move(key), std::move(long_text)};
  }
  static Outcome null() { return {true, "null", {}, {}}; }
  static Outcome error(std::string message) { return {false, std::move(message), {}, {}}; }
};

// Answers one call from the page exactly once. Safe to call from any
// thread: the shell hands the answer to the main loop.
using Reply = std::function<void(Outcome)>;

// The window a call came from.
class Window {
 public:
  virtual ~Window() = default;
  virtual void open_devtools() = 0;
  // Raises an ordinary close request (the close guard sees it).
  virtual void request_close() = 0;
  // Returns the error text when the window cannot do it.
  virtual std::optional<std::string> set_always_on_top(bool on_top) = 0;
};

// The running application.
class App {
 public:
  virtual ~App() = default;
  // The per-user application-data folder: the user data folder joined with
  // the application identifier; nullopt when it cannot be resolved.
  virtual std::optional<std::string> app_data_dir() = 0;
  virtual std::string temp_dir() = 0;
  // Sends an event to every web view; payload is JSON text. Any thread.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // Runs a task on the worker pool.
  virtual void spawn(std::function<void()> task) = 0;
  virtual HotkeyState& hotkey_state() = 0;
  virtual CloseAllowed& close_allowed() = 0;
  // The global hot-key service; nullptr until the set-up step has added it.
  virtual GlobalShortcuts* global_shortcuts() { return nullptr; }
  // The credential store for the password commands; nullptr when none.
  virtual CredentialStore* credential_store() { return nullptr; }
};

}  // namespace orv
