// The shell's own extension commands on the channel: the open and save
// dialogs, the message and yes/no boxes (true for yes, false for no, null
// when the box was dismissed with Escape or closed), and the restricted
// process launcher. They never reach the application's dispatcher.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host.h"
#include "shell/shell_app.h"

namespace orv::shell {

// The extension a command belongs to, or nothing when it is none of theirs.
std::optional<Extension> extension_of(const std::string& command);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

struct MessageRequest {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
};

// Argument readers; each gives the error text of the first bad argument.
std::variant<FileDialogRequest, std::string> read_file_dialog_args(const std::string& command,
                                                                   const std::string& args_json);
std::variant<MessageRequest, std::string> read_message_args(const std::string& command, const std::string& args_json);

// The file the launcher is asked to show: only the program "explorer" with
// "/select," and a path, as one argument "/select,PATH" or as the two
// arguments "/select," and PATH. Gives the error text otherwise.
struct ShowItemRequest {
  std::string path;
};
std::variant<ShowItemRequest, std::string> read_launcher_args(const std::string& args_json);

// Asks the file manager to show the file selected (the freedesktop
// FileManager1 interface on the session bus); without one, opens the folder
// that holds it. Main thread.
void show_item(const std::string& path, Reply reply);

// A case-insensitive glob for a file name extension ("txt" gives
// "*.[tT][xX][tT]").
std::string extension_pattern(const std::string& extension);

// Runs an extension command for the page of `window`; answers through reply.
void handle_extension_command(ShellWindow& window, const std::string& command, const std::string& args_json,
                              Reply reply);

}  // namespace orv::shell
