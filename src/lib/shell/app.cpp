#include "shell/app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "commands/hotkeys.h"
#include "commands/window_commands.h"
#include "commands/dispatch.h"
#include "shell/page_scheme.h"
#include "shell/shell_app.h"
#include "shell/window_setup.h"

namespace orv {

namespace {

constexpr int kFatalExit = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalExit);
}

// The fixed configuration: the one window, the embedded page and the
// extension commands the page may call.
shell::ShellConfig build_config() {
  if (!shell::page_is_embedded()) throw std::runtime_error("the page is not embedded in the program");
  shell::ShellConfig config;
  config.identifier = shell::kAppIdentifier;
  config.windows.push_back(shell::WindowConfig{
      .label = "main",
      .title = shell::kProductName,
      .start_uri = shell::kPageStartUri,
      .width = 1400,
      .height = 900,
      .min_width = 320,
      .min_height = 400,
  });
  // Only what the page uses: the dialogs, the message and yes/no boxes and
  // the launcher's "explorer /select,". No file access, clipboard or
  // global-shortcut operations reach the page.
  config.permitted_commands = {"dialog_open", "dialog_save", "dialog_message", "dialog_ask", "launcher_execute"};
  return config;
}

struct ConfigJob {
  std::unique_ptr<shell::ShellConfig> config;
  std::string error;
};

void* config_thread(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->config = std::make_unique<shell::ShellConfig>(build_config());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

// Builds the configuration on a thread of its own with an 8 MiB stack and
// waits for it.
shell::ShellConfig build_config_on_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, config_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "failed to create the application configuration: %s\n", job.error.c_str());
    std::exit(kFatalExit);
  }
  return std::move(*job.config);
}

}  // namespace

std::optional<std::string> setup_app(shell::ShellApp& app) {
  // 1-2. Global hot keys: the service with its handler, then the defaults.
  if (auto error = shell::install_global_shortcuts(app)) return error;
  shell::register_default_hotkeys(app);
  // 3. The window `main`.
  shell::ShellWindow* window = app.window("main");
  if (!window) return std::nullopt;
  // 4. The application-data folder.
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::nullopt;
  g_autofree char* state_path = g_build_filename(data_dir->c_str(), "window-state.json", nullptr);
  // 5. The saved geometry.
  shell::restore_window_geometry(*window, state_path);
  // 6. Geometry saving and the close guard.
  shell::attach_window_event_handler(app, *window, state_path);
  // 7.
  return std::nullopt;
}

int run(const RunOptions& options) {
  // 1-4. The shell's builder: extensions (native dialogs, process launcher),
  // the shared states, the set-up step and the command dispatcher.
  std::vector<shell::Extension> extensions{shell::Extension::dialogs, shell::Extension::launcher};
  auto hotkeys = std::make_unique<HotkeyState>();
  auto close_allowed = std::make_unique<CloseAllowed>();
  shell::SetupStep setup = [](shell::ShellApp& app) { return setup_app(app); };
  shell::Dispatcher dispatcher = [](App& app, Window& window, const std::string& name, Args args, Reply reply) {
    return invoke_handler(app, window, name, std::move(args), std::move(reply));
  };

  // 5. The configuration, on its own thread.
  shell::ShellConfig config = build_config_on_thread();

  // 6. The event loop and the web view runtime.
  shell::choose_web_painting();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) fatal("failed to start the shell: cannot open the X11 display");
  shell::ShellApp app(std::move(extensions), std::move(hotkeys), std::move(close_allowed), std::move(setup),
                      std::move(dispatcher), options.extra_commands, options.extra_user_script);
  if (auto error = app.run(config, options.automation)) fatal("set-up failed: " + *error);
  return 0;
}

int bin_main(const RunOptions& options) { return run(options); }

}  // namespace orv
