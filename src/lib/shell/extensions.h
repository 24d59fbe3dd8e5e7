// What the shell's own extension commands show: the open and save dialogs,
// the message and yes/no boxes (true for yes, false for no, null when the
// box was dismissed with Escape or closed), and the file manager the
// restricted process launcher asks. The dispatcher reads their arguments
// and reaches these through the Window interface.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "host.h"
#include "shell/shell_app.h"

namespace orv::shell {

// The extension a command belongs to, or nothing when it is none of theirs.
std::optional<Extension> extension_of(std::string_view command);

// An open (or save) dialog over `parent`; answers the chosen path, or null
// when cancelled. Main thread.
void show_file_dialog(GtkWindow* parent, bool save, const FileDialogRequest& request, Reply reply);

// A message box (or a yes/no box when `ask`) over `parent`. Main thread.
void show_message(GtkWindow* parent, bool ask, const MessageRequest& request, Reply reply);

// Asks the file manager to show the file selected (the freedesktop
// FileManager1 interface on the session bus); without one, opens the folder
// that holds it. Main thread.
void show_item(const std::string& path, Reply reply);

// A case-insensitive glob for a file name extension ("txt" gives
// "*.[tT][xX][tT]").
std::string extension_pattern(const std::string& extension);

}  // namespace orv::shell
