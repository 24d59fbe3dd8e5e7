// The host's view of the desktop shell, as the command dispatcher and the
// command bodies see it. The shell (lib/shell) implements these interfaces;
// tests implement them without a display.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A file type an open or save dialog offers: its name and its file name
// extensions (without the dot).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  std::optional<std::string> title;  // none: the dialog's own title
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;  // the folder or file it starts at
};

struct MessageRequest {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
};

// The window a call came from.
class Window {
 public:
  virtual ~Window() = default;
  virtual void open_devtools() = 0;
  // Raises an ordinary close request (the close guard sees it).
  virtual void request_close() = 0;
  // Returns the error text when the window cannot do it.
  virtual std::optional<std::string> set_always_on_top(bool on_top) = 0;

  // The shell's own extension commands: the dialogs (dialog_open,
  // dialog_save, dialog_message, dialog_ask) and the launcher
  // (launcher_execute). Whether this window's page may call `command`; a
  // window without the shell's extensions offers none, and the dispatcher
  // then treats the name as unknown.
  virtual bool offers(std::string_view /*command*/) const { return false; }
  // The methods below are called on the main thread and only for a command
  // the window offers; each answers through `reply` once the user has.
  // An open (or save) dialog: the chosen path, or null when cancelled.
  virtual void show_file_dialog(bool /*save*/, const FileDialogRequest&, Reply reply) { no_extensions(reply); }
  // A message box answering null, or a yes/no box (`ask`) answering true
  // for yes, false for no, null when dismissed.
  virtual void show_message(bool /*ask*/, const MessageRequest&, Reply reply) { no_extensions(reply); }
  // Has the file manager show the file at `path` (an absolute path) selected.
  virtual void show_item(const std::string& /*path*/, Reply reply) { no_extensions(reply); }

 private:
  static void no_extensions(Reply& reply) { reply(Outcome::error("this window offers no dialogs")); }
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
