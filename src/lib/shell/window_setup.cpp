// The set-up step's hot-key and window steps.
#include "shell/window_setup.h"

#include "commands/hotkeys.h"
#include "shell/global_shortcuts_x11.h"
#include "shell/hotkey_handler.h"
#include "shell/main_window_events.h"
#include "shell/shell_app.h"

namespace orv::shell {

std::optional<std::string> install_global_shortcuts(ShellApp& app) {
  std::string error;
  auto service = X11GlobalShortcuts::create(
      [&app](const HotkeyBinding& combo, bool pressed) {
        // The main window is looked up on every key event rather than captured once, so an event
        // arriving while no window named "main" exists passes a null window.
        ShellWindow* main = app.window("main");
        on_global_shortcut(app, main ? main->gtk_window() : nullptr, combo, pressed);
      },
      &error);
  // A null service means creation failed, and `error` then holds the reason.
  if (!service) return error;
  app.set_global_shortcuts(std::move(service));
  return std::nullopt;
}

void register_default_hotkeys(ShellApp& app) {
  GlobalShortcuts* service = app.global_shortcuts();
  // Without an installed service, for instance after install_global_shortcuts failed, there is
  // nothing to register.
  if (!service) return;
  HotkeyState& state = app.hotkey_state();
  // Each binding is copied under its own lock, so the service calls below run without holding
  // either lock.
  HotkeyBinding task, note;
  {
    std::lock_guard<std::mutex> guard(state.task_lock);
    task = state.task_shortcut;
  }
  {
    std::lock_guard<std::mutex> guard(state.note_lock);
    note = state.note_shortcut;
  }
  // A combination another program holds simply stays inactive.
  service->unregister_shortcut(task);
  service->unregister_shortcut(note);
  service->register_shortcut(task);
  service->register_shortcut(note);
}

// A window without a GTK window is left as it is.
void restore_window_geometry(ShellWindow& window, const std::string& state_path) {
  if (GtkWindow* w = window.gtk_window()) restore_main_window_geometry(w, state_path);
}

void attach_window_event_handler(ShellApp& app, ShellWindow& window, const std::string& state_path) {
  if (GtkWindow* w = window.gtk_window()) attach_main_window_handler(app, w, state_path);
}

}  // namespace orv::shell
