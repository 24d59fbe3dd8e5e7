// Stand-ins for the hot-key and window steps of the set-up step until they
// are built: no hot keys, no saved geometry, no close guard.
#include "shell/window_setup.h"

namespace orv::shell {

std::optional<std::string> install_global_shortcuts(ShellApp&) { return std::nullopt; }
void register_default_hotkeys(ShellApp&) {}
void restore_window_geometry(ShellWindow&, const std::string&) {}
void attach_window_event_handler(ShellApp&, ShellWindow&, const std::string&) {}

}  // namespace orv::shell
