#include "shell/global_shortcuts_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <map>
#include <vector>

namespace orv {

unsigned long x11_keysym_of(const HotkeyBinding& binding) {
  uint8_t c = binding.key_code;
  if (c >= 5 && c <= 14) return XK_0 + (c - 5);
  if (c >= 19 && c <= 44) return XK_A + (c - 19);
  if (c >= 160 && c <= 171) return XK_F1 + (c - 160);
  return NoSymbol;
}

unsigned int x11_modifiers_of(const HotkeyBinding& binding) {
  unsigned int mods = 0;
  if (binding.modifiers & kModAlt) mods |= Mod1Mask;
  if (binding.modifiers & kModControl) mods |= ControlMask;
  if (binding.modifiers & kModShift) mods |= ShiftMask;
  if (binding.modifiers & kModSuper) mods |= Mod4Mask;
  return mods;
}

struct X11GlobalShortcuts::Impl {
  struct Grab {
    HotkeyBinding binding;
    KeyCode keycode;
    unsigned int mods;
  };

  GdkDisplay* gdk_display = nullptr;
  Display* display = nullptr;
  ::Window root = 0;
  unsigned int num_lock = Mod2Mask;
  Handler handler;
  std::vector<Grab> grabs;
  // Keys pressed through one of the grabs and not yet released, with the
  // combination each was pressed as; further presses of such a key are key
  // repeat. Kept apart from the grabs: the page unregisters and registers
  // the same combinations again after every insert, while the key may still
  // be held.
  std::map<KeyCode, HotkeyBinding> held;

  // The four lock variants of a combination: as is, with Caps Lock, with
  // Num Lock, with both.
  std::vector<unsigned int> variants(unsigned int mods) const {
    return {mods, mods | LockMask, mods | num_lock, mods | LockMask | num_lock};
  }

  void ungrab(KeyCode keycode, unsigned int mods) {
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int m : variants(mods)) XUngrabKey(display, keycode, m, root);
    // Waits until the server has released them, so the combination is free
    // for others when this returns.
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->on_xevent(static_cast<XEvent*>(xevent));
  }

  GdkFilterReturn on_xevent(XEvent* ev) {
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (ev->xkey.window != root) return GDK_FILTER_CONTINUE;
    const KeyCode keycode = static_cast<KeyCode>(ev->xkey.keycode);
    if (ev->type == KeyRelease) {
      // The modifiers may already be up when the key is released.
      auto it = held.find(keycode);
      if (it == held.end()) return GDK_FILTER_CONTINUE;
      HotkeyBinding combo = it->second;
      held.erase(it);
      if (handler) handler(combo, false);
      return GDK_FILTER_REMOVE;
    }
    if (held.contains(keycode)) return GDK_FILTER_REMOVE;  // key repeat
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    const unsigned int mods = ev->xkey.state & relevant;
    for (const Grab& g : grabs) {
      if (g.keycode != keycode || g.mods != mods) continue;
      HotkeyBinding combo = g.binding;  // the handler may change the grabs
      held[keycode] = combo;
      if (handler) handler(combo, true);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

std::unique_ptr<X11GlobalShortcuts> X11GlobalShortcuts::create(Handler handler, std::string* error) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
    if (error) *error = "global hot keys need an X11 display";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->gdk_display = gdk_display;
  impl->display = GDK_DISPLAY_XDISPLAY(gdk_display);
  impl->root = DefaultRootWindow(impl->display);
  impl->handler = std::move(handler);

  // Num Lock is whichever modifier carries the Num_Lock key.
  KeyCode num_lock_key = XKeysymToKeycode(impl->display, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(impl->display)) {
    for (int m = 0; m < 8 && num_lock_key; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[m * map->max_keypermod + k] == num_lock_key) impl->num_lock = 1u << m;
      }
    }
    XFreeModifiermap(map);
  }
  // Key repeat then arrives as presses without releases, which the filter
  // drops.
  XkbSetDetectableAutoRepeat(impl->display, True, nullptr);

  gdk_window_add_filter(nullptr, &Impl::filter, impl.get());
  return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(impl)));
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  gdk_window_remove_filter(nullptr, &Impl::filter, impl_.get());
  for (const Impl::Grab& g : impl_->grabs) impl_->ungrab(g.keycode, g.mods);
}

std::optional<std::string> X11GlobalShortcuts::register_shortcut(const HotkeyBinding& binding) {
  Impl& s = *impl_;
  const std::string name = shortcut_text(binding);
  KeySym sym = x11_keysym_of(binding);
  KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(s.display, sym);
  if (keycode == 0) return "HotKey not available: no key for " + name + " on this keyboard";
  unsigned int mods = x11_modifiers_of(binding);
  // The X server accepts a second grab of the same combination by the same
  // client without complaint: a combination this program holds is refused
  // here.
  for (const Impl::Grab& g : s.grabs) {
    if (g.keycode == keycode && g.mods == mods) return "HotKey already registered: " + name;
  }
  gdk_x11_display_error_trap_push(s.gdk_display);
  for (unsigned int m : s.variants(mods)) XGrabKey(s.display, keycode, m, s.root, False, GrabModeAsync, GrabModeAsync);
  // Waits for the server's answer: a grab another client holds fails
  // asynchronously with BadAccess.
  int code = gdk_x11_display_error_trap_pop(s.gdk_display);
  if (code != 0) {
    s.ungrab(keycode, mods);  // the variants that were granted
    if (code == BadAccess) return "HotKey already registered: " + name;
    char text[128] = "";
    XGetErrorText(s.display, code, text, sizeof text);
    return "HotKey registration failed: " + name + ": " + text;
  }
  s.grabs.push_back({binding, keycode, mods});
  return std::nullopt;
}

std::optional<std::string> X11GlobalShortcuts::unregister_shortcut(const HotkeyBinding& binding) {
  Impl& s = *impl_;
  for (size_t i = 0; i < s.grabs.size(); ++i) {
    if (s.grabs[i].binding == binding) {
      s.ungrab(s.grabs[i].keycode, s.grabs[i].mods);
      s.grabs.erase(s.grabs.begin() + static_cast<long>(i));
      return std::nullopt;
    }
  }
  return "HotKey not registered: " + shortcut_text(binding);
}

}  // namespace orv
