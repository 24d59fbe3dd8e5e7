// Global hot keys: the two combinations in force, the reader of their text
// form and the service that registers them system-wide.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Modifier bits of a combination.
inline constexpr uint32_t kModAlt = 0x1;
inline constexpr uint32_t kModControl = 0x8;
inline constexpr uint32_t kModShift = 0x200;
inline constexpr uint32_t kModSuper = 0x2000;

struct HotkeyBinding {
  uint32_t modifiers = 0;  // Alt 0x1, Control 0x8, Shift 0x200, Super 0x2000
  uint32_t hotkey_id = 0;  // modifiers << 16 | key_code
  uint8_t key_code = 0;

  bool operator==(const HotkeyBinding&) const = default;
};

constexpr uint32_t hotkey_id(uint32_t modifiers, uint8_t key_code) { return modifiers << 16 | key_code; }

// Shared state of the host; each binding has its own lock.
struct HotkeyState {
  std::mutex task_lock;
  HotkeyBinding task_shortcut{0x209, 0x2090015, 21};  // Ctrl+Shift+Alt+C
  std::mutex note_lock;
  HotkeyBinding note_shortcut{0x209, 0x2090028, 40};  // Ctrl+Shift+Alt+V
};

// The outcome of reading a shortcut text: the binding, or the error text.
struct ParsedShortcut {
  std::optional<HotkeyBinding> binding;
  std::string error;
};

// Reads "Ctrl+Shift+Alt+C": pieces split at "+" and trimmed; the last is the
// key ("0"-"9", "A"-"Z", "F1"-"F12"), earlier ones are modifier words (other
// words are skipped). An unknown key gives "unknown key: " and the piece.
ParsedShortcut parse_shortcut(std::string_view text);

// The key's text ("C", "7", "F12") for an accepted key code, or "" otherwise.
std::string key_text(uint8_t key_code);

// A readable name of the combination, such as "Ctrl+Shift+Alt+C".
std::string shortcut_text(const HotkeyBinding& binding);

// The event a press of `combo` raises: "hotkey-task-insert" when it equals
// the task binding, else "hotkey-note-insert" when it equals the note
// binding, else nullopt. Each lock is held for its comparison only.
std::optional<std::string> hotkey_event_for(HotkeyState& state, const HotkeyBinding& combo);

// The platform's system-wide hot-key service. Lives on the main thread.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Each returns the error's display text on failure. A combination that
  // another program (or this one) already holds fails with a text beginning
  // "HotKey already registered: ".
  virtual std::optional<std::string> register_shortcut(const HotkeyBinding& binding) = 0;
  virtual std::optional<std::string> unregister_shortcut(const HotkeyBinding& binding) = 0;
};

}  // namespace orv
