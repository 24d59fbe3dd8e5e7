// Main window: the close guard's shared flag.
#pragma once

#include <mutex>

namespace orv {

// Whether the next close request of the main window may go through.
struct CloseAllowed {
  std::mutex lock;
  bool allowed = false;
};

// Returns true when the close request may go through (the lock is held for
// the read only).
bool close_is_allowed(CloseAllowed& close_allowed);

}  // namespace orv
