#include "shell/hotkey_handler.h"

#include <nlohmann/json.hpp>
#include <string>

namespace orv {
namespace {

struct PendingInsert {
  App* app;
  std::string event;
};

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  PendingInsert* p = static_cast<PendingInsert*>(data);
  // No text on the clipboard (empty, an image, an error): the payload is "".
  std::string payload = nlohmann::json(std::string(text ? text : ""))
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  p->app->emit(p->event, payload);
  delete p;
}

void read_clipboard(PendingInsert* p) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Asynchronous: the answer of the clipboard's owner arrives through the
  // main loop, without a nested loop inside this handler.
  gtk_clipboard_request_text(clipboard, &on_clipboard_text, p);
}

gboolean after_pause(gpointer data) {
  read_clipboard(static_cast<PendingInsert*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

void on_global_shortcut(App& app, GtkWindow* main_window, const HotkeyBinding& combo, bool pressed) {
  if (!pressed) return;
  std::optional<std::string> event = hotkey_event_for(app.hotkey_state(), combo);
  if (!event) return;
  auto* pending = new PendingInsert{&app, std::move(*event)};
  if (!main_window) {
    read_clipboard(pending);
    return;
  }
  gtk_window_deiconify(main_window);
  gtk_widget_show(GTK_WIDGET(main_window));
  gtk_window_present(main_window);
  // The window gets its time to come forward; the main loop keeps running
  // meanwhile, so it can draw itself.
  g_timeout_add(kHotkeyPauseMs, &after_pause, pending);
}

}  // namespace orv
