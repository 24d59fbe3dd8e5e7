// Window commands and the close guard's flag.
#include "commands/window_commands.h"

#include "commands/commands.h"

namespace orv {

// Nothing shown clears the flag, so once force_close has set it every later close passes.
bool close_is_allowed(CloseAllowed& close_allowed) {
  std::lock_guard<std::mutex> guard(close_allowed.lock);
  return close_allowed.allowed;
}

// The lock is released before request_close, so the close guard can take it while it checks the
// request.
Outcome force_close(Window& window, CloseAllowed& close_allowed) {
  {
    std::lock_guard<std::mutex> guard(close_allowed.lock);
    close_allowed.allowed = true;
  }
  window.request_close();
  return Outcome::null();
}

Outcome open_devtools(Window& window) {
  window.open_devtools();
  return Outcome::null();
}

Outcome set_always_on_top(Window& window, bool always_on_top) {
  if (auto err = window.set_always_on_top(always_on_top)) return Outcome::error(*err);
  return Outcome::null();
}

}  // namespace orv
