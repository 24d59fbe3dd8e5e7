// The command channel between the page and the host: the script that gives
// the page `window.orvHost` (built from web/bridge/ into the program's
// resources), the reading of a call the page sends, and the script that
// delivers an event to the page's listeners.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge_protocol.h"
#include "commands/dispatch.h"

namespace orv::shell {

// Name of the WebKit script message handler (with reply) the page posts to.
inline constexpr const char* kChannelName = bridge::kChannelName;

// The user script injected before any page script, as the page build made
// it; empty when the program carries none. It defines
// window.orvHost.invoke(name, args) and window.orvHost.listen(event, handler).
const std::string& host_user_script();

struct Call {
  std::string name;
  Args args;  // as the page sent them, key order kept
};

// Reads the text the page posted, JSON of {name, args}. Absent args read as
// {}. Fails when the message is not such an object.
Result<Call> parse_call(std::string_view text);

// Reads a message sent in parts: the head {name, args, beside}, where
// `beside` lists the argument keys whose texts follow the head in `texts`,
// in that order. The page sends texts of at least bridge::kLongText this
// way, so they are neither escaped by the page nor parsed by the host.
Result<Call> parse_call(std::string_view head, std::vector<std::string> texts);

// Path on the page scheme that takes a call sent as request bodies: a long
// text that would otherwise travel beside a message's head goes in parts,
// one POST each, in order. Each body is a line of JSON {call, part, parts,
// head}, a line feed, then that part of the text. `call` names the call,
// `part` counts from 0, `parts` and `head` (the message head, whose
// `beside` names the one text) come with part 0 only.
inline constexpr const char* kBodyCallPath = bridge::kCallPath;

// The page reads files (read_file) by a POST to this path of the page
// scheme: the body is the message {name, args}, the answer comes as a
// stream, so neither the host's main loop nor the page takes a whole file's
// text in one turn. A 200 answer is the beside key (empty when none), a line
// feed, the value's JSON, a line feed, then the beside text's UTF-8 bytes; a
// refused or failed call answers with another status and the bare message.
inline constexpr const char* kBodyReadPath = bridge::kReadPath;

struct BodyPart {
  std::string call;
  std::size_t part = 0;
  std::size_t parts = 0;  // part 0 only
  std::string head;       // part 0 only
};

// Reads the line in front of a part.
Result<BodyPart> parse_body_part(std::string_view line);

// The script that hands `payload_json` to the listeners of `event`. Name and
// payload are written as JSON literals by the JSON library (non-ASCII
// escaped), never pasted. Nothing when the payload is not valid JSON.
std::optional<std::string> event_script(const std::string& event, const std::string& payload_json);

}  // namespace orv::shell
