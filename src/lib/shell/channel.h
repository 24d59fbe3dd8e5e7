// The command channel between the page and the host: the script that gives
// the page `window.orvHost`, the reading of a call the page sends, and the
// script that delivers an event to the page's listeners.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace orv::shell {

// Name of the WebKit script message handler (with reply) the page posts to.
inline constexpr const char* kChannelName = "orvChannel";

// The user script injected before any page script. It defines
// window.orvHost.invoke(name, args) and window.orvHost.listen(event, handler).
const std::string& host_user_script();

struct Call {
  std::string name;
  std::string args_json;  // the arguments object as JSON text, key order kept
};

// Reads the text the page posted, JSON of {name, args}. Absent args read as
// {}. Returns the error text when the message is not such an object.
std::variant<Call, std::string> parse_call(const std::string& text);

// The script that hands `payload_json` to the listeners of `event`. Name and
// payload are written as JSON literals by the JSON library (non-ASCII
// escaped), never pasted. Nothing when the payload is not valid JSON.
std::optional<std::string> event_script(const std::string& event, const std::string& payload_json);

}  // namespace orv::shell
