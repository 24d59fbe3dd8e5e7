// set_hotkeys: replaces the two system-wide combinations.
#include "commands/commands.h"
#include "commands/hotkeys.h"

namespace orv {
namespace {

// Answers the service's error text, or none once the binding is registered; with no global
// shortcut service every registration fails with a fixed text.
std::optional<std::string> register_with(App& app, const HotkeyBinding& binding) {
  GlobalShortcuts* service = app.global_shortcuts();
  if (!service) return "global hot keys are not available";
  return service->register_shortcut(binding);
}

void unregister_with(App& app, const HotkeyBinding& binding) {
  if (GlobalShortcuts* service = app.global_shortcuts()) service->unregister_shortcut(binding);
}

}  // namespace

// Both texts are parsed before anything changes, so a bad one leaves the old bindings stored and
// registered.
Outcome set_hotkeys_invoke(App& app, HotkeyState& state, const std::string& task_shortcut,
                           const std::string& note_shortcut) {
  ParsedShortcut task = parse_shortcut(task_shortcut);
  if (!task.binding) return Outcome::error(task.error);
  ParsedShortcut note = parse_shortcut(note_shortcut);
  if (!note.binding) return Outcome::error(note.error);

  // Each binding is copied under its own lock, the locks hotkey_event_for takes, and no lock is
  // held while the service is called.
  HotkeyBinding old_task, old_note;
  {
    std::lock_guard<std::mutex> guard(state.task_lock);
    old_task = state.task_shortcut;
  }
  {
    std::lock_guard<std::mutex> guard(state.note_lock);
    old_note = state.note_shortcut;
  }
  unregister_with(app, old_task);
  unregister_with(app, old_note);
  {
    std::lock_guard<std::mutex> guard(state.task_lock);
    state.task_shortcut = *task.binding;
  }
  {
    std::lock_guard<std::mutex> guard(state.note_lock);
    state.note_shortcut = *note.binding;
  }
  // The state already holds both new bindings here; if the task one fails to register, the note
  // one is not tried.
  if (auto err = register_with(app, *task.binding)) return Outcome::error(*err);
  if (auto err = register_with(app, *note.binding)) return Outcome::error(*err);
  return Outcome::null();
}

}  // namespace orv
