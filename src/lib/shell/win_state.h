// The main window's geometry file, window-state.json in the
// application-data folder: read when the window opens, written as it moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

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

}  // namespace orv
