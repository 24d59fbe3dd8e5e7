// Test-only entry: the same program with WebKit automation enabled so that
// WebKitWebDriver can drive the real window. The product itself reads no
// arguments and never enables automation.
//
// Two commands exist only here, for the end-to-end tests:
//   automation_emit {event, payload}  sends the event to the page;
//   automation_echo {value}           answers value from a worker thread.
#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace {

bool automation_command(orv::App& app, orv::Window&, const std::string& name, const orv::Args& args,
                        orv::Reply reply) {
  if (name != "automation_emit" && name != "automation_echo") return false;
  if (!args.is_object()) {
    reply(orv::Outcome::error("expected an object"));
    return true;
  }
  if (name == "automation_emit") {
    if (!args.contains("event") || !args.at("event").is_string()) {
      reply(orv::Outcome::error("event must be a string"));
      return true;
    }
    app.emit(args.at("event").get<std::string>(), args.contains("payload") ? args.at("payload").dump() : "null");
    reply(orv::Outcome::null());
  } else {
    std::string value = args.contains("value") ? args.at("value").dump() : "null";
    app.spawn([reply, value] { reply(orv::Outcome::value(value)); });
  }
  return true;
}

}  // namespace

int main() {
  orv::RunOptions options;
  options.automation = true;
  options.extra_commands = automation_command;
  return orv::bin_main(options);
}
