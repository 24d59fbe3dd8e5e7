/*
 * Parses shortcut texts into bindings, turns bindings back into text, and maps a pressed
 * combination to the event it raises. A text is split on '+' and each piece trimmed of Unicode
 * white space in UTF-8; the last piece names the key, the others modifiers. Key codes come from
 * fixed offsets in key_code_of and are reversed by key_text, so the two must change together.
 */
#include "commands/hotkeys.h"

#include <vector>

namespace orv {
namespace {

// Length of the Unicode white-space character at the start of `s`, or 0.
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = s[0];
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto at = [&](size_t i) -> unsigned char { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;                  // U+0085, U+00A0
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;                    // U+1680
  if (c == 0xe2 && at(1) == 0x80) {                                             // U+2000-200A, 2028, 2029, 202F
    unsigned char d = at(2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
  }
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;                    // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;                    // U+3000
  return 0;
}

// Length of the Unicode white-space character that ends `s`, or 0.
size_t trailing_space(std::string_view s) {
  // A suffix counts only when leading_space consumes it whole, so a text ending in U+00A0 loses
  // exactly its two bytes.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    if (leading_space(tail) == n) return n;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = leading_space(s)) s.remove_prefix(n);
  while (size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

std::optional<uint8_t> key_code_of(std::string_view key) {
  if (key.size() == 1) {
    char c = key[0];
    // Examples: "7" gives 12, "C" gives 21, a lone "F" is the letter and gives 24; lower case such
    // as "c" is unknown.
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(5 + (c - '0'));
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(19 + (c - 'A'));
    return std::nullopt;
  }
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    std::string_view digits = key.substr(1);
    if (digits[0] == '0') return std::nullopt;  // "F01" is not a key
    int n = 0;
    for (char d : digits) {
      if (d < '0' || d > '9') return std::nullopt;
      n = n * 10 + (d - '0');
    }
    // Numbers past 12, such as "F13", fall through to unknown.
    if (n >= 1 && n <= 12) return static_cast<uint8_t>(160 + n - 1);
  }
  return std::nullopt;
}

uint32_t modifier_of(std::string_view word) {
  if (word == "Alt") return kModAlt;
  if (word == "Ctrl" || word == "Control") return kModControl;
  if (word == "Shift") return kModShift;
  if (word == "Win" || word == "Meta" || word == "Super") return kModSuper;
  // An unknown word gives 0: it adds no modifier and does not fail the parse.
  return 0;
}

}  // namespace

ParsedShortcut parse_shortcut(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // Every '+' splits, so "Ctrl++" ends in an empty key and is refused; an empty text still gives
    // one piece, so pieces.back() always exists.
    pieces.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string_view key = pieces.back();
  std::optional<uint8_t> code = key_code_of(key);
  if (!code) return {std::nullopt, "unknown key: " + std::string(key)};
  uint32_t modifiers = 0;
  // OR-ing makes "Shift+Ctrl+A" and "Ctrl+Shift+A" the same binding, and a repeated modifier
  // changes nothing.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) modifiers |= modifier_of(pieces[i]);
  return {HotkeyBinding{modifiers, hotkey_id(modifiers, *code), *code}, {}};
}

std::string key_text(uint8_t key_code) {
  if (key_code >= 5 && key_code <= 14) return std::string(1, static_cast<char>('0' + key_code - 5));
  if (key_code >= 19 && key_code <= 44) return std::string(1, static_cast<char>('A' + key_code - 19));
  if (key_code >= 160 && key_code <= 171) return "F" + std::to_string(key_code - 159);
  return "";
}

std::string shortcut_text(const HotkeyBinding& binding) {
  std::string out;
  // Modifiers are always written in this order, whatever order the parsed text had.
  if (binding.modifiers & kModControl) out += "Ctrl+";
  if (binding.modifiers & kModShift) out += "Shift+";
  if (binding.modifiers & kModAlt) out += "Alt+";
  if (binding.modifiers & kModSuper) out += "Super+";
  std::string key = key_text(binding.key_code);
  // A code outside the three ranges is shown by number, as in "key 200".
  out += key.empty() ? "key " + std::to_string(binding.key_code) : key;
  return out;
}

std::optional<std::string> hotkey_event_for(HotkeyState& state, const HotkeyBinding& combo) {
  bool task;
  {
    std::lock_guard<std::mutex> guard(state.task_lock);
    task = state.task_shortcut == combo;
  }
  // The task binding is checked first, so a combination stored for both raises the task event.
  if (task) return "hotkey-task-insert";
  bool note;
  {
    std::lock_guard<std::mutex> guard(state.note_lock);
    note = state.note_shortcut == combo;
  }
  if (note) return "hotkey-note-insert";
  return std::nullopt;
}

}  // namespace orv
