// What a press of a global hot key does: brings the main window forward,
// then hands the clipboard's text to the page as a task or note insert.
#pragma once

#include <gtk/gtk.h>

#include "commands/hotkeys.h"
#include "host.h"

namespace orv {

// Pause between bringing the window forward and reading the clipboard.
inline constexpr unsigned kHotkeyPauseMs = 150;

// Called by the hot-key service with the combination and whether it was
// pressed. Releases and combinations that match neither binding are
// ignored. `main_window` is the window "main", or nullptr when there is
// none (then the window steps and the pause are skipped). Main thread.
void on_global_shortcut(App& app, GtkWindow* main_window, const HotkeyBinding& combo, bool pressed);

}  // namespace orv
