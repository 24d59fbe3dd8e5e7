// Main window: the close guard's shared flag.
#pragma once

#include <mutex>

namespace orv {

// Whether the next close request of the main window may go through.
struct CloseAllowed {
  std::mutex lock;
  bool allowed = false;
};

}  // namespace orv
