#include "shell/shell_app.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "base/files.h"
#include "shell/extensions.h"
#include "shell/icon.h"
#include "shell/main_window_events.h"
#include "shell/page_scheme.h"
#include "shell/script_dialogs.h"
#include "shell/start_theme.h"

namespace orv::shell {

namespace {

// One pending answer to the page. WebKit objects are touched on the main
// thread only: the answer is handed there and releases them.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}

  // Main thread only.
  void deliver(Outcome& outcome) {
    if (!reply) return;
    if (outcome.ok && !outcome.beside_key.empty()) {
      JSCValue* value = answer_with_text_beside(outcome);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else if (outcome.ok) {
      JSCValue* value = jsc_value_new_string(context, outcome.text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, outcome.text.c_str());
    }
    release(reply, context);
    reply = nullptr;
    context = nullptr;
  }

  // [value's JSON, key, text]: the long text as a string of its own, made
  // from the bytes as they are (no escaping, nothing for the page to parse).
  JSCValue* answer_with_text_beside(Outcome& outcome) {
    auto* text = new std::string(std::move(outcome.beside));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
    g_ptr_array_add(items, jsc_value_new_string(context, outcome.text.c_str()));
    g_ptr_array_add(items, jsc_value_new_string(context, outcome.beside_key.c_str()));
    g_ptr_array_add(items, jsc_value_new_string_from_bytes(context, bytes));
    g_bytes_unref(bytes);
    JSCValue* array = jsc_value_new_array_from_garray(context, items);
    g_ptr_array_unref(items);
    return array;
  }

  static void release(WebKitScriptMessageReply* r, JSCContext* c) {
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  }

  ~PendingReply() {
    if (!reply) return;
    // Never answered (a body dropped its reply): reject rather than leave
    // the page's promise hanging, on the main loop.
    auto* r = reply;
    auto* c = context;
    run_on_main([r, c] {
      webkit_script_message_reply_return_error_message(r, "the command ended without an answer");
      release(r, c);
    });
  }
};

// The bytes of a JavaScript text (NUL characters included).
std::string text_of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// A message of the page: the JSON text of a call, or [head, text, ...] for
// a call whose long texts travel beside its head.
Result<Call> read_message(JSCValue* value) {
  if (jsc_value_is_string(value)) return parse_call(text_of(value));
  if (!jsc_value_is_array(value)) return fail("invalid command message: not text");
  JSCValue* length_value = jsc_value_object_get_property(value, "length");
  const int32_t length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  std::vector<std::string> parts;
  for (int32_t i = 0; i < length; ++i) {
    JSCValue* part = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
    const bool is_text = jsc_value_is_string(part);
    if (is_text) parts.push_back(text_of(part));
    g_object_unref(part);
    if (!is_text) return fail("invalid command message: not text");
  }
  if (parts.empty()) return fail("invalid command message: not text");
  std::string head = std::move(parts.front());
  parts.erase(parts.begin());
  return parse_call(head, std::move(parts));
}

}  // namespace

bool has_render_node(const char* dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void choose_web_painting() {
  // Read by the web process when it starts; an explicit value (0 for GL) is kept.
  if (!has_render_node("/dev/dri")) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

std::string address_for_log(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  if (!parsed) return "(an address that could not be read)";
  // A password or a token in the address stays out of the log.
  g_autofree char* shown =
      g_uri_join(G_URI_FLAGS_ENCODED, g_uri_get_scheme(parsed), nullptr, g_uri_get_host(parsed), g_uri_get_port(parsed),
                 g_uri_get_path(parsed), nullptr, g_uri_get_fragment(parsed));
  g_uri_unref(parsed);
  return shown ? shown : "";
}

namespace {

// Scrolled boxes move in the page's own frames, never ahead of them on the
// engine's scrolling thread: a fast wheel turn or thumb drag would otherwise
// show the part of a list that the page has not filled with rows yet.
void scroll_with_the_page(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// How long a closing program waits for the writes already queued.
constexpr guint kCloseWriteWaitMs = 60000;

bool is_page_uri(const char* uri) {
  return uri && g_str_has_prefix(uri, "app://app/");
}

}  // namespace

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return [pending](Outcome outcome) {
    if (pending->answered.exchange(true)) return;
    run_on_main([pending, outcome = std::move(outcome)]() mutable { pending->deliver(outcome); });
  };
}

// --- window ---------------------------------------------------------------

ShellWindow::ShellWindow(ShellApp& app, const WindowConfig& config, WebKitWebContext* context, bool automation)
    : app_(app), label_(config.label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* const page_only[] = {"app://app/*", nullptr};
  WebKitUserScript* host_script =
      webkit_user_script_new(host_user_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
  webkit_user_content_manager_add_script(content, host_script);
  webkit_user_script_unref(host_script);
  WebKitUserScript* theme_script =
      webkit_user_script_new(start_theme_script(app.start_theme()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
  webkit_user_content_manager_add_script(content, theme_script);
  webkit_user_script_unref(theme_script);
  if (!app.extra_user_script().empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(app.extra_user_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, page_only, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelName, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  scroll_with_the_page(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  handle_script_dialogs(view_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = app_icon()) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Until the page draws, the window shows the colour of the theme it starts in.
  paint_window_background(window_, view_, theme_is_dark(app.start_theme()));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  webkit_web_view_load_uri(view_, config.start_uri.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(win);
}

ShellWindow::~ShellWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

bool ShellWindow::shows_page() const { return view_ && is_page_uri(webkit_web_view_get_uri(view_)); }

void ShellWindow::open_devtools() {
  if (!view_) return;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

void ShellWindow::request_close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

std::optional<std::string> ShellWindow::set_always_on_top(bool on_top) {
  if (!window_) return std::string("the window is closed");
  gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
  return std::nullopt;
}

bool ShellWindow::offers(std::string_view command) const { return app_.extension_enabled(command); }

void ShellWindow::show_file_dialog(bool save, const FileDialogRequest& request, Reply reply) {
  shell::show_file_dialog(gtk_window(), save, request, std::move(reply));
}

void ShellWindow::show_message(bool ask, const MessageRequest& request, Reply reply) {
  shell::show_message(gtk_window(), ask, request, std::move(reply));
}

void ShellWindow::show_item(const std::string& path, Reply reply) { shell::show_item(path, std::move(reply)); }

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  Reply answer = make_reply(reply, jsc_value_get_context(value));
  // Only the embedded page may talk to the host.
  if (!window->shows_page()) {
    answer(Outcome::error("commands are only accepted from the application's page"));
    return TRUE;
  }
  if (window->window_) set_page_answers(GTK_WINDOW(window->window_), true);
  auto call = read_message(value);
  if (!call) {
    answer(Outcome::error(call.error()));
    return TRUE;
  }
  window->app_.handle_call(*window, std::move(call.value()), std::move(answer));
  return TRUE;
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  // The view shows the embedded page and nothing else: other navigations
  // and new windows are refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_page_uri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      std::fprintf(stderr, "navigation refused: %s\n", address_for_log(uri).c_str());
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

void ShellWindow::on_view_close(WebKitWebView* view, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  if (!window->window_) return;
  // A WebDriver session ending closes the test program's window outright;
  // the page's own window.close() is a close request like any other and
  // meets the close guard.
  if (webkit_web_view_is_controlled_by_automation(view))
    gtk_widget_destroy(window->window_);
  else
    gtk_window_close(GTK_WINDOW(window->window_));
}

void ShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  std::fprintf(stderr, "the page's web process ended (%s); reloading the page\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
  // Until the reloaded page speaks again nobody can answer the close guard:
  // a close request goes through meanwhile.
  if (window->window_) set_page_answers(GTK_WINDOW(window->window_), false);
  // Its calls still waiting for parts will never get them.
  window->app_.page_gone(view);
  webkit_web_view_reload(view);
}

void ShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // A page loaded again leaves its unfinished calls behind.
  if (event == WEBKIT_LOAD_STARTED) static_cast<ShellWindow*>(self)->app_.page_gone(view);
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_.window_destroyed(window);
}

// --- application ----------------------------------------------------------

ShellApp::ShellApp(std::vector<Extension> extensions, std::unique_ptr<HotkeyState> hotkeys,
                   std::unique_ptr<CloseAllowed> close_allowed, SetupStep setup, Dispatcher dispatcher,
                   ExtraCommands extra_commands, std::string extra_user_script)
    : extensions_(std::move(extensions)),
      hotkeys_(std::move(hotkeys)),
      close_allowed_(std::move(close_allowed)),
      setup_(std::move(setup)),
      dispatcher_(std::move(dispatcher)),
      extra_commands_(std::move(extra_commands)),
      extra_user_script_(std::move(extra_user_script)) {}

ShellApp::~ShellApp() {
  pool_.reset();
  windows_.clear();
  if (context_) g_object_unref(context_);
}

std::optional<std::string> ShellApp::app_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::nullopt;
  g_autofree char* path = g_build_filename(base, config_.identifier.c_str(), nullptr);
  return std::string(path);
}

std::string ShellApp::temp_dir() { return g_get_tmp_dir(); }

void ShellApp::emit(const std::string& event, const std::string& payload_json) {
  auto script = event_script(event, payload_json);
  if (!script) {
    std::fprintf(stderr, "event %s not sent: its payload is not JSON\n", event.c_str());
    return;
  }
  run_on_main([this, script = std::move(*script)] {
    for (auto& w : windows_)
      if (w->web_view())
        webkit_web_view_evaluate_javascript(w->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
  });
}

void ShellApp::spawn(std::function<void()> task) {
  if (!pool_) pool_ = std::make_unique<WorkerPool>();
  pool_->spawn(std::move(task));
}

ShellWindow* ShellApp::window(const std::string& label) {
  for (auto& w : windows_)
    if (w->label() == label && w->gtk_window()) return w.get();
  return nullptr;
}

bool ShellApp::extension_enabled(std::string_view command) const {
  auto ext = extension_of(command);
  if (!ext || !config_.permitted_commands.contains(std::string(command))) return false;
  for (auto e : extensions_)
    if (e == *ext) return true;
  return false;
}

void ShellApp::handle_call(ShellWindow& window, Call call, Reply reply) {
  try {
    if (extra_commands_ && extra_commands_(*this, window, call.name, call.args, reply)) return;
    // A write waits behind the writes sent as request bodies before it.
    if (call.name == kBodyCommand && body_calls_.busy())
      return body_calls_.enqueue(std::move(call), std::move(reply), run_off_main(window));
    if (dispatcher_ && dispatcher_(*this, window, call.name, std::move(call.args), reply)) return;
  } catch (const std::exception& e) {
    return reply(Outcome::error("command " + call.name + " failed: " + e.what()));
  } catch (...) {
    return reply(Outcome::error("command " + call.name + " failed"));
  }
  reply(Outcome::error("command " + call.name + " not found"));
}

BodyCalls::Run ShellApp::run_off_main(ShellWindow& window) {
  // Only write_file runs so: its body touches neither the window nor the
  // shell. Windows live as long as the application.
  return [this, &window](Call call, Reply reply) {
    const std::string name = call.name;
    if (!dispatcher_ || !dispatcher_(*this, window, name, std::move(call.args), reply))
      reply(Outcome::error("command " + name + " not found"));
  };
}

void ShellApp::handle_body_request(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  for (auto& w : windows_) {
    if (!view || w->web_view() != view || !w->shows_page()) continue;
    set_page_answers(w->gtk_window(), true);
    if (g_strcmp0(webkit_uri_scheme_request_get_path(request), kBodyReadPath) == 0) {
      // A read runs as the same command over the channel would.
      ShellWindow* window = w.get();
      return start_read(request, [this, window](Call call, Reply reply) {
        handle_call(*window, std::move(call), std::move(reply));
      });
    }
    return body_calls_.start(request, run_off_main(*w), view);
  }
  finish_with_text(request, 403, "commands are only accepted from the application's page");
}

void ShellApp::window_destroyed(ShellWindow*) {
  for (auto& w : windows_)
    if (w->gtk_window()) return;
  gtk_main_quit();
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* ShellApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the one window the program already shows.
  auto* app = static_cast<ShellApp*>(self);
  for (auto& w : app->windows_)
    if (w->web_view()) return w->web_view();
  return nullptr;
}

std::optional<std::string> ShellApp::run(const ShellConfig& config, bool automation) {
  config_ = config;
  // Where a write in place keeps the old bytes until the new ones are on disk.
  if (auto dir = app_data_dir()) files::set_folder_for_copies(*dir + "/in-place");
  context_ = webkit_web_context_new_ephemeral();
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The page's locale must not follow LANG.
  const char* const languages[] = {"ru", nullptr};
  webkit_web_context_set_preferred_languages(context_, languages);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_, [this](WebKitURISchemeRequest* request) { handle_body_request(request); });
  if (!pool_) pool_ = std::make_unique<WorkerPool>();

  // The stored theme, read before the window shows anything.
  if (auto dir = app_data_dir()) {
    g_autofree char* session = g_build_filename(dir->c_str(), "QuillbrambleOrv", "session.json", nullptr);
    start_theme_ = stored_theme(session);
  }
  for (const auto& w : config_.windows)
    windows_.push_back(std::make_unique<ShellWindow>(*this, w, context_, automation));
  if (setup_) {
    if (auto error = setup_(*this)) return error;
  }
  gtk_main();
  // The window is gone: give the hot keys back at once, so that they work
  // for a program started while the tasks below finish.
  shortcuts_.reset();
  // The writes the page had already handed over still reach the disk.
  if (!body_calls_.finish(kCloseWriteWaitMs)) std::fprintf(stderr, "writes still queued at exit; ending without them\n");
  // Running tasks (a synchronisation writing files) finish before the
  // process ends; a task that never ends does not keep it alive for ever.
  if (!pool_->wait_idle(std::chrono::seconds(120))) {
    std::fprintf(stderr, "tasks still running at exit; ending without them\n");
    std::fflush(stderr);
    std::_Exit(0);
  }
  pool_.reset();
  return std::nullopt;
}

}  // namespace orv::shell
