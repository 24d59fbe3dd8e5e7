// Placeholder until the global hot keys are built.
#include "commands/commands.h"
#include "commands/hotkeys.h"

namespace orv {
Outcome set_hotkeys_invoke(App&, HotkeyState&, const std::string&, const std::string&) { return Outcome::null(); }
}  // namespace orv
