#include "shell/start_theme.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

namespace orv::shell {

namespace {

// The workspace file is written with two spaces per level, so its settings
// are the one line at the top level that opens "settings" and their theme the
// line below it at the next level; both stand near the end, after the lists.
constexpr std::streamoff kTail = 64 * 1024;
// A file in another form is parsed whole only up to this size: the window
// waits for it.
constexpr std::streamoff kWholeLimit = 4 * 1024 * 1024;

std::string setting_of(const nlohmann::json& value) {
  if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) return "auto";
  if (!value.is_string()) return "light";
  const auto text = value.get<std::string>();
  return text == "dark" || text == "auto" ? text : "light";
}

std::optional<std::string> theme_in_tail(const std::string& tail) {
  const auto settings = tail.rfind("\n  \"settings\": {");
  if (settings == std::string::npos) return std::nullopt;
  const auto end = tail.find("\n  }", settings);
  const std::string key = "\n    \"theme\": ";
  const auto at = tail.find(key, settings);
  if (at == std::string::npos || (end != std::string::npos && at > end)) return std::nullopt;
  const auto start = at + key.size();
  const auto line_end = tail.find('\n', start);
  std::string value = tail.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
  while (!value.empty() && (value.back() == ',' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  auto parsed = nlohmann::json::parse(value, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return setting_of(parsed);
}

}  // namespace

std::string stored_theme(const std::string& session_path) {
  std::ifstream in(session_path, std::ios::binary | std::ios::ate);
  if (!in) return "auto";
  const std::streamoff size = in.tellg();
  if (size <= 0) return "auto";
  const std::streamoff from = size > kTail ? size - kTail : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.seekg(from);
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return "auto";
  if (auto theme = theme_in_tail(tail)) return *theme;
  if (size > kWholeLimit) return "auto";
  std::string whole(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(whole.data(), static_cast<std::streamsize>(whole.size()))) return "auto";
  auto parsed = nlohmann::json::parse(whole, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return "auto";
  auto settings = parsed.find("settings");
  if (settings == parsed.end() || !settings->is_object()) return "auto";
  auto theme = settings->find("theme");
  return theme == settings->end() ? "auto" : setting_of(*theme);
}

bool system_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings) {
    gboolean prefer_dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    if (prefer_dark) return true;
    g_autofree char* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    if (name && g_str_has_suffix(name, "-dark")) return true;
  }
  const char* env = g_getenv("GTK_THEME");
  return env && g_str_has_suffix(env, ":dark");
}

bool theme_is_dark(const std::string& setting) {
  return setting == "dark" || (setting == "auto" && system_prefers_dark());
}

std::string start_theme_script(const std::string& setting) {
  return "(() => {\n"
         "  const setting = " +
         nlohmann::json(setting).dump() +
         ";\n"
         "  const dark = setting === 'dark' || (setting === 'auto' && matchMedia('(prefers-color-scheme: dark)').matches);\n"
         "  const root = document.documentElement;\n"
         "  if (root) {\n"
         "    root.style.backgroundColor = dark ? '#1a202c' : '#edf2f7';\n"
         "    root.style.colorScheme = dark ? 'dark' : 'light';\n"
         "  }\n"
         "  Object.defineProperty(window, 'orvStartTheme', { value: setting });\n"
         "})();\n";
}

void paint_window_background(GtkWidget* window, WebKitWebView* view, bool dark) {
  const char* colour = dark ? "#1a202c" : "#edf2f7";
  GdkRGBA rgba;
  gdk_rgba_parse(&rgba, colour);
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[64];
  std::snprintf(rule, sizeof rule, "window { background-color: %s; }", colour);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The X window's own background too: the server fills the window with it
  // at the map, before GTK has drawn anything (otherwise that first frame
  // shows whatever the screen held, black on a fresh one).
  gtk_widget_realize(window);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(window), &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace orv::shell
