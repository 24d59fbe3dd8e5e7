// System-wide hot keys on X11: passive key grabs on the root window for the
// combination with and without Caps Lock and Num Lock, seen through a GDK
// event filter. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/hotkeys.h"

namespace orv {

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  // Called for a press (true) and for the release (false) of a registered
  // combination. Key repeat is filtered out: one press per hold.
  using Handler = std::function<void(const HotkeyBinding& combo, bool pressed)>;

  // Fails with a display text when the default GDK display is not an X11
  // display (hot keys cannot be grabbed globally then).
  static std::unique_ptr<X11GlobalShortcuts> create(Handler handler, std::string* error);
  ~X11GlobalShortcuts() override;  // releases every grab

  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  std::optional<std::string> register_shortcut(const HotkeyBinding& binding) override;
  std::optional<std::string> unregister_shortcut(const HotkeyBinding& binding) override;

  struct Impl;

 private:
  explicit X11GlobalShortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The X key symbol and modifier mask of a binding (Alt is Mod1, Super Mod4).
unsigned long x11_keysym_of(const HotkeyBinding& binding);
unsigned int x11_modifiers_of(const HotkeyBinding& binding);

}  // namespace orv
