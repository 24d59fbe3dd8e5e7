// The main window's geometry file and close guard.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "host.h"

namespace orv {

// Reads the geometry file at `path` and, when it holds a usable state,
// moves the window's outer frame to (x, y) and sets its inner size to
// w x h, all in physical pixels. Returns whether a state was applied.
bool restore_main_window_geometry(GtkWindow* window, const std::string& path);

// Saves the geometry to `path` on every move and resize of the window, and
// refuses its close requests while the application's CloseAllowed is false,
// telling the page with "close-requested-check".
// While the page of the window cannot answer (its web process ended and the
// reloaded page has not spoken yet), the close guard lets a close through.
void attach_main_window_handler(App& app, GtkWindow* window, const std::string& path);

// Marks whether the window's page can answer the close guard (true until
// said otherwise).
void set_page_answers(GtkWindow* window, bool answers);

}  // namespace orv
