// The command dispatcher: the host's one entry for the page's commands.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host.h"

namespace orv {

// A call's arguments as read from the page's message (key order kept).
using Args = nlohmann::ordered_json;

// The deepest nesting a message may have. Deeper ones are refused: no
// command takes more than a few levels, and deep values cost recursion.
inline constexpr std::size_t kMaxMessageDepth = 256;

// Reads a message's JSON text, refusing nesting beyond kMaxMessageDepth.
// The error text gives the byte position only, never the text, which may
// hold a password.
Result<Args> parse_message_json(std::string_view text);

// Handles one call: `name` is the command name, `args` the arguments as the
// page sent them. Returns false when the name is not one of the
// application's commands, or is one of the shell's extension commands that
// `window` does not offer (the shell then rejects the call itself);
// otherwise the call is answered through `reply`, at once, later from a
// worker, or once the user has answered a dialog.
bool invoke_handler(App& app, Window& window, const std::string& name, Args args, Reply reply);

// The same with the arguments as JSON text, read by the command.
bool invoke_handler(App& app, Window& window, const std::string& name, const std::string& args_json, Reply reply);

}  // namespace orv
