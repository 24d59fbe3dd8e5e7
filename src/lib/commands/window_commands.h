// Main window: the close guard's shared flag and the geometry file.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Whether the next close request of the main window may go through.
struct CloseAllowed {
  std::mutex lock;
  bool allowed = false;
};

// The main window's geometry in physical pixels: the outer frame's top-left
// corner and the inner (client) size.
struct WinState {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;

  bool operator==(const WinState&) const = default;
};

// The geometry file's name inside the application-data folder.
inline constexpr const char* kWinStateFile = "window-state.json";

// Reads the text of window-state.json: one JSON value, either an object with
// the keys "x", "y", "w", "h" (each once; other keys skipped) or the array
// [x, y, w, h], every value an integer within its field's range. nullopt
// when the text is not usable.
std::optional<WinState> read_win_state(std::string_view text);

// Compact JSON, keys x, y, w, h: {"x":-7,"y":0,"w":1400,"h":900}.
std::string write_win_state(const WinState& state);

// Replaces the file at `path` whole with the state, through a temporary file
// in the same folder and a rename, so an interrupted write never leaves a
// damaged file. Returns false on any error (the old file then stays).
bool save_win_state(const std::string& path, const WinState& state);

// Returns true when the close request may go through (the lock is held for
// the read only).
bool close_is_allowed(CloseAllowed& close_allowed);

}  // namespace orv
