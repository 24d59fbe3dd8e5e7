#include "shell/main_window_events.h"

#include <algorithm>
#include <cstdint>

#include "base/files.h"
#include "commands/window_commands.h"
#include "shell/win_state.h"

namespace orv {
namespace {

struct Handler {
  App* app;
  std::string path;
};

// X windows take positions and sizes of 16 bits, and no size of 0: a saved
// value beyond that is brought to the nearest one the window system takes
// (GTK refuses the others with critical warnings).
int clamp_position(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
int clamp_size(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 1, INT16_MAX)); }

// The outer position and inner size in physical pixels, asked of the window
// now rather than taken from the event.
WinState current_geometry(GtkWindow* window) {
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  gint x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &w, &h);
  return WinState{static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale),
                  static_cast<uint32_t>(std::max(0, w) * scale), static_cast<uint32_t>(std::max(0, h) * scale)};
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  Handler* h = static_cast<Handler*>(data);
  save_win_state(h->path, current_geometry(GTK_WINDOW(widget)));  // errors are ignored
  return FALSE;
}

constexpr const char* kPageGone = "orv-page-cannot-answer";

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  Handler* h = static_cast<Handler*>(data);
  if (close_is_allowed(h->app->close_allowed())) return FALSE;
  if (g_object_get_data(G_OBJECT(widget), kPageGone)) return FALSE;
  h->app->emit("close-requested-check", "null");
  return TRUE;  // refused: the window stays open
}

void free_handler(gpointer data, GClosure*) { delete static_cast<Handler*>(data); }

}  // namespace

void set_page_answers(GtkWindow* window, bool answers) {
  g_object_set_data(G_OBJECT(window), kPageGone, answers ? nullptr : GINT_TO_POINTER(1));
}

bool restore_main_window_geometry(GtkWindow* window, const std::string& path) {
  auto text = files::read_all(path);
  if (!text) return false;
  std::optional<WinState> state = read_win_state(*text);
  if (!state) return false;
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  gtk_window_move(window, clamp_position(state->x / scale), clamp_position(state->y / scale));
  gtk_window_resize(window, clamp_size(state->w / scale), clamp_size(state->h / scale));
  return true;
}

void attach_main_window_handler(App& app, GtkWindow* window, const std::string& path) {
  // Each connection owns its record; it goes with the window.
  g_signal_connect_data(window, "configure-event", G_CALLBACK(on_configure), new Handler{&app, path}, free_handler,
                        GConnectFlags(0));
  g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete), new Handler{&app, path}, free_handler,
                        GConnectFlags(0));
}

}  // namespace orv
