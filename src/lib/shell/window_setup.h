// The set-up step's window and hot-key steps (see setup_app in app.cpp).
#pragma once

#include <optional>
#include <string>

namespace orv::shell {

class ShellApp;
class ShellWindow;

// Installs the global-shortcut service with the application's hot-key
// handler; the error text when that fails.
std::optional<std::string> install_global_shortcuts(ShellApp& app);

// Unregisters, then registers the two default hot keys; outcomes ignored.
void register_default_hotkeys(ShellApp& app);

// Applies the saved geometry in `state_path` to the window, when usable.
void restore_window_geometry(ShellWindow& window, const std::string& state_path);

// Attaches the main window's event handler: geometry saving and the close
// guard.
void attach_window_event_handler(ShellApp& app, ShellWindow& window, const std::string& state_path);

}  // namespace orv::shell
