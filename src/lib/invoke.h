// The command dispatcher: the host's one entry for the page's commands.
#pragma once

#include <string>

#include "host.h"

namespace orv {

// Handles one call: `name` is the command name, `args_json` the arguments
// object as JSON text. Returns false when the name is not one of the
// application's commands (the shell then rejects the call itself); otherwise
// the call is answered through `reply`, at once or later from a worker.
bool invoke_handler(App& app, Window& window, const std::string& name,
                    const std::string& args_json, Reply reply);

}  // namespace orv
