// Global hot keys: the two combinations in force.
#pragma once

#include <cstdint>
#include <mutex>

namespace orv {

struct HotkeyBinding {
  uint32_t modifiers = 0;  // Alt 0x1, Control 0x8, Shift 0x200, Super 0x2000
  uint32_t hotkey_id = 0;  // modifiers << 16 | key_code
  uint8_t key_code = 0;
};

// Shared state of the host; each binding has its own lock.
struct HotkeyState {
  std::mutex task_lock;
  HotkeyBinding task_shortcut{0x209, 0x2090015, 21};  // Ctrl+Shift+Alt+C
  std::mutex note_lock;
  HotkeyBinding note_shortcut{0x209, 0x2090028, 40};  // Ctrl+Shift+Alt+V
};

}  // namespace orv
