// The colour theme the window starts in: the theme stored in the workspace
// file, read before the page runs, so that neither the window nor the page's
// first paint shows the other theme while the workspace is being restored.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace orv::shell {

// The `theme` setting stored in the workspace file at `session_path`:
// "light", "dark" or "auto" ("auto" also when the file or the setting is
// missing, unreadable or holds another value).
std::string stored_theme(const std::string& session_path);

// Whether the system prefers a dark colour scheme, as the web view's
// `prefers-color-scheme` reads it from the GTK settings.
bool system_prefers_dark();

// Whether `setting` ("auto", "light", "dark") means the dark theme now.
bool theme_is_dark(const std::string& setting);

// The script run before the page's own: the page's background in the
// theme in force, and the stored setting as window.orvStartTheme for the
// page to start with.
std::string start_theme_script(const std::string& setting);

// Paints the window and the web view's background in the theme's colour
// until the page draws.
void paint_window_background(GtkWidget* window, WebKitWebView* view, bool dark);

}  // namespace orv::shell
