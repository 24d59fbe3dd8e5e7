// Main-loop helpers for host tests on a real GTK window under the headless
// session's X server. Header only: the tests that use it link GTK already.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace orv::test {

// Runs the main loop until `done` holds or `ms` milliseconds have passed.
inline bool pump_until(const std::function<bool()>& done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void pump_for(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  pump_until([&] { return std::chrono::steady_clock::now() > end; });
}

// Opens GTK on the X11 display once per process; false without a display.
inline bool gtk_display_ready() {
  static bool ready = [] {
    if (!std::getenv("DISPLAY")) return false;
    gdk_set_allowed_backends("x11");
    return bool(gtk_init_check(nullptr, nullptr));
  }();
  return ready;
}

}  // namespace orv::test

