// Reading the text form of a hot key, and matching a press to a binding.
#include <gtest/gtest.h>

#include "commands/hotkeys.h"

namespace {

using orv::HotkeyBinding;

struct ParseCase {
  const char* text;
  uint32_t modifiers;
  uint8_t key_code;
};

class ParseShortcut : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseShortcut, ReadsModifiersAndKey) {
  const ParseCase& c = GetParam();
  orv::ParsedShortcut got = orv::parse_shortcut(c.text);
  ASSERT_TRUE(got.binding) << c.text << ": " << got.error;
  EXPECT_EQ(got.binding->modifiers, c.modifiers) << c.text;
  EXPECT_EQ(got.binding->key_code, c.key_code) << c.text;
  EXPECT_EQ(got.binding->hotkey_id, c.modifiers << 16 | c.key_code) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseShortcut,
    testing::Values(ParseCase{"Ctrl+Shift+Alt+C", 0x209, 21}, ParseCase{"Ctrl+Shift+Alt+V", 0x209, 40},
                    ParseCase{"Ctrl + Shift + C", 0x208, 21}, ParseCase{"\tCtrl\u00a0+\u3000Shift +C\n", 0x208, 21},
                    ParseCase{"ctrl+C", 0, 21}, ParseCase{"Control+Win+F12", 0x2008, 171},
                    ParseCase{"Meta+A", 0x2000, 19}, ParseCase{"Super+Z", 0x2000, 44},
                    ParseCase{"Alt+Alt+Shift+0", 0x201, 5}, ParseCase{"Shift+Ctrl+9", 0x208, 14},
                    ParseCase{"F1", 0, 160}, ParseCase{"Alt+F10", 0x1, 169},
                    ParseCase{"Ctrl++Hyper+X", 0x8, 42}, ParseCase{"Ctrl+Shift+Alt+Win+5", 0x2209, 10}));

struct RejectCase {
  const char* text;
  const char* error;
};

class RejectShortcut : public testing::TestWithParam<RejectCase> {};

// Only the last piece after the final plus is read as the key, trimmed of surrounding space, and
// the error text names that piece as it stands, so an empty or blank key gives the error with an
// empty name.
TEST_P(RejectShortcut, NamesTheKeyPiece) {
  const RejectCase& c = GetParam();
  orv::ParsedShortcut got = orv::parse_shortcut(c.text);
  EXPECT_FALSE(got.binding) << c.text;
  EXPECT_EQ(got.error, c.error) << c.text;
}

// Key names are case-sensitive and limited to single upper-case letters, single digits and F1 to
// F12; a text with no plus at all is read entirely as the key, so "Ctrl" alone fails.
INSTANTIATE_TEST_SUITE_P(Table, RejectShortcut,
                         testing::Values(RejectCase{"Ctrl+c", "unknown key: c"},
                                         RejectCase{"Ctrl+Space", "unknown key: Space"},
                                         RejectCase{"Ctrl+F13", "unknown key: F13"},
                                         RejectCase{"Ctrl+F0", "unknown key: F0"},
                                         RejectCase{"Ctrl+F01", "unknown key: F01"},
                                         RejectCase{"Ctrl+f1", "unknown key: f1"},
                                         RejectCase{"Ctrl+10", "unknown key: 10"},
                                         RejectCase{"", "unknown key: "},
                                         RejectCase{"Ctrl+", "unknown key: "},
                                         RejectCase{"Ctrl+ ", "unknown key: "},
                                         RejectCase{"Ctrl", "unknown key: Ctrl"},
                                         RejectCase{"Ctrl+\u00c4", "unknown key: \u00c4"},
                                         RejectCase{"Ctrl+ A B ", "unknown key: A B"}));

// A default HotkeyState binds the task shortcut to Ctrl+Shift+Alt+C and the note shortcut to
// Ctrl+Shift+Alt+V; a press matching neither gives no event.
TEST(HotkeyEventFor, ComparesTaskFirstThenNote) {
  orv::HotkeyState state;
  auto c = orv::parse_shortcut("Ctrl+Shift+Alt+C").binding.value();
  auto v = orv::parse_shortcut("Ctrl+Shift+Alt+V").binding.value();
  EXPECT_EQ(orv::hotkey_event_for(state, c), "hotkey-task-insert");
  EXPECT_EQ(orv::hotkey_event_for(state, v), "hotkey-note-insert");
  EXPECT_EQ(orv::hotkey_event_for(state, orv::parse_shortcut("Ctrl+Shift+C").binding.value()), std::nullopt);

  // Both bindings alike: a press inserts a task.
  state.note_shortcut = c;
  // The task binding is checked before the note binding, so when both hold the same combination
  // the task event wins.
  EXPECT_EQ(orv::hotkey_event_for(state, c), "hotkey-task-insert");

  // Every field takes part in the comparison.
  HotkeyBinding odd = c;
  // Flipping one bit of hotkey_id alone, with modifiers and key code unchanged, is enough to stop
  // the match.
  odd.hotkey_id ^= 1;
  EXPECT_EQ(orv::hotkey_event_for(state, odd), std::nullopt);
}

}  // namespace
