// Bodies of the commands that the dispatcher routes to other folders of the
// host. Each returns the command's outcome; the WebDAV and sync bodies block
// and run on a worker thread.
#pragma once

#include <string>
#include <vector>

#include "host.h"
#include "webdav/client.h"

namespace orv {

// WebDAV commands (webdav_commands.cpp), each on one remote path of the
// target.
Outcome webdav_list(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs);
Outcome webdav_read(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs);
Outcome webdav_write(WebDavTarget target, const std::string& remote_path, const std::string& content,
                     bool allow_invalid_certs);
Outcome webdav_mkdir(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs);
Outcome webdav_delete(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs);

// Folder synchronisation (sync_command.cpp). `merge_names`: the files the
// page merges by record when both sides changed them.
Outcome sync_all(App& app, WebDavTarget target, const std::string& remote_dir, const std::string& local_dir,
                 bool allow_invalid_certs, std::vector<std::string> merge_names = {});

// Global hot keys (hotkey_commands.cpp).
Outcome set_hotkeys_invoke(App& app, HotkeyState& state, const std::string& task_shortcut,
                           const std::string& note_shortcut);

// Main window (window_commands.cpp).
Outcome force_close(Window& window, CloseAllowed& close_allowed);
Outcome open_devtools(Window& window);
Outcome set_always_on_top(Window& window, bool always_on_top);

}  // namespace orv
