// Process entry and start-up of the host.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host.h"
#include "commands/dispatch.h"

namespace orv {

namespace shell {
class ShellApp;
}

struct RunOptions {
  bool automation = false;  // test-only executable: allow WebKit automation
  // Test and benchmark executables only: commands answered before the
  // application's own (true when handled), and a script run in the page
  // once it has loaded. The product sets neither.
  std::function<bool(App&, Window&, const std::string& name, const Args& args, Reply)> extra_commands;
  std::string extra_user_script;
};

// The set-up step: runs once on the main thread when the window `main`
// exists and before any command of the page is handled. Returns the error
// text that ends the program.
std::optional<std::string> setup_app(shell::ShellApp& app);

// Builds and runs the application; returns only when the shell fails to run
// or once the window has closed.
int run(const RunOptions& options = {});
int bin_main(const RunOptions& options = {});

}  // namespace orv
