// The Linux desktop shell: the application (event loop, web context,
// worker pool, events) and its window (GTK window with one WebKit view).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/hotkeys.h"
#include "commands/window_commands.h"
#include "host.h"
#include "commands/dispatch.h"
#include "shell/body_calls.h"
#include "shell/channel.h"
#include "shell/secret_store.h"
#include "shell/worker_pool.h"

namespace orv::shell {

inline constexpr const char* kAppIdentifier = "com.quillbramble.orv";
inline constexpr const char* kProductName = "Quillbramble Orv";

// The shell's own extensions; each brings its commands on the channel.
enum class Extension { dialogs, launcher };

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_uri;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

struct ShellConfig {
  std::string identifier = kAppIdentifier;
  std::vector<WindowConfig> windows;
  // Extension commands the page may call; nothing else of the shell's own
  // extensions is reachable from the page.
  std::set<std::string> permitted_commands;
};

class ShellApp;

class ShellWindow : public Window {
 public:
  ShellWindow(ShellApp& app, const WindowConfig& config, WebKitWebContext* context, bool automation);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  void open_devtools() override;
  void request_close() override;
  std::optional<std::string> set_always_on_top(bool on_top) override;
  bool offers(std::string_view command) const override;
  void show_file_dialog(bool save, const FileDialogRequest& request, Reply reply) override;
  void show_message(bool ask, const MessageRequest& request, Reply reply) override;
  void show_item(const std::string& path, Reply reply) override;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  // Whether the view shows the embedded page (only it may use the channel).
  bool shows_page() const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  ShellApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Dispatcher of the application's commands: returns false when the name is
// not one of them (see commands/dispatch.h).
using Dispatcher = std::function<bool(App&, Window&, const std::string&, Args, Reply)>;
// Commands of test and benchmark programs, answered before the
// application's own.
using ExtraCommands = std::function<bool(App&, Window&, const std::string&, const Args&, Reply)>;
using SetupStep = std::function<std::optional<std::string>(ShellApp&)>;

class ShellApp : public App {
 public:
  ShellApp(std::vector<Extension> extensions, std::unique_ptr<HotkeyState> hotkeys,
           std::unique_ptr<CloseAllowed> close_allowed, SetupStep setup, Dispatcher dispatcher,
           ExtraCommands extra_commands = {}, std::string extra_user_script = {});
  ~ShellApp() override;

  std::optional<std::string> app_data_dir() override;
  std::string temp_dir() override;
  void emit(const std::string& event, const std::string& payload_json) override;
  void spawn(std::function<void()> task) override;
  HotkeyState& hotkey_state() override { return *hotkeys_; }
  CloseAllowed& close_allowed() override { return *close_allowed_; }
  GlobalShortcuts* global_shortcuts() override { return shortcuts_.get(); }
  CredentialStore* credential_store() override { return &credentials_; }
  // Installed by the set-up step; released (its grabs with it) with the app.
  void set_global_shortcuts(std::unique_ptr<GlobalShortcuts> shortcuts) { shortcuts_ = std::move(shortcuts); }

  // Creates the web context and every configured window, runs the set-up
  // step and the event loop. Returns when the last window is gone; an error
  // text when the set-up step fails.
  std::optional<std::string> run(const ShellConfig& config, bool automation);

  ShellWindow* window(const std::string& label);
  WebKitWebContext* web_context() const { return context_; }
  const ShellConfig& config() const { return config_; }

  // Handles one call from the page of `window` (on the main thread).
  void handle_call(ShellWindow& window, Call call, Reply reply);
  void window_destroyed(ShellWindow* window);
  // The page of `view` is gone (its process ended, or it is loaded again).
  void page_gone(WebKitWebView* view) { body_calls_.drop_page(view); }
  // Takes a call the page sent as a request body, or a read (on the main
  // thread).
  void handle_body_request(WebKitURISchemeRequest* request);

  // Whether the page may call `command`, one of the shell's extension
  // commands: its extension was built in and the configuration permits it.
  bool extension_enabled(std::string_view command) const;

  const std::string& extra_user_script() const { return extra_user_script_; }
  // The stored `theme` setting the windows start in ("auto" when unknown).
  const std::string& start_theme() const { return start_theme_; }

 private:
  // Runs an application command of `window` off the main loop.
  BodyCalls::Run run_off_main(ShellWindow& window);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  std::vector<Extension> extensions_;
  std::unique_ptr<HotkeyState> hotkeys_;
  std::unique_ptr<CloseAllowed> close_allowed_;
  SetupStep setup_;
  Dispatcher dispatcher_;
  ExtraCommands extra_commands_;
  std::string extra_user_script_;
  std::string start_theme_ = "auto";
  ShellConfig config_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  SecretServiceStore credentials_;
  BodyCalls body_calls_{[this](std::function<void()> task) { spawn(std::move(task)); }};
};

// Chooses how the web process paints, before GTK and the web process start.
// On a machine without a GPU render node (/dev/dri/renderD*), where the
// engine's GL could only be Mesa's software renderer, it paints with Skia on
// the CPU (the engine's WEBKIT_SKIA_ENABLE_CPU_RENDERING): measured under
// Xvfb, software GL kept about 100 MiB more in the web process after a few
// list changes (tile textures and GPU caches in ordinary memory) and
// scrolled slower. A GPU keeps the engine's own choice, and so does the
// variable when it is already set (0 gives GL painting back).
void choose_web_painting();
// Whether the folder holds a DRM render node (an entry named renderD...).
bool has_render_node(const char* dir);

// An address as the log shows it: without user information or query.
std::string address_for_log(const char* uri);

// A reply that answers WebKit's pending message exactly once, on the main
// loop, from whichever thread calls it.
Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace orv::shell
