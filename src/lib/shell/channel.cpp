/*
 * Turns the page's JSON messages into Calls and builds the scripts the host injects into the page.
 * It supplies the bridge script, read once from the compiled-in resources, and the script that
 * delivers an event. parse_call reads either a single {name, args} message, or a head plus long
 * texts sent beside it, which it slots into args under the keys the head's `beside` array lists.
 * parse_body_part reads the header line in front of each streamed part. A malformed message comes
 * back as a failed Result carrying an "invalid command message" text.
 */
#include "shell/channel.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

extern "C" GResource* orv_page_get_resource(void);

namespace orv::shell {

namespace {

using ordered_json = nlohmann::ordered_json;

// Where the page build puts the bridge's script among the page's resources
// (web/bridge/, built by vite.bridge.config.ts); the page scheme never serves it.
constexpr const char* kBridgeScript = "/bridge/host.js";

std::string literal(const ordered_json& value) {
  return value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

}  // namespace

const std::string& host_user_script() {
  // The function-local static is built once, on first use. A missing resource yields an empty
  // string, and that empty result is cached like any other.
  static const std::string script = [] {
    g_autoptr(GBytes) data =
        g_resource_lookup_data(orv_page_get_resource(), kBridgeScript, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!data) return std::string();
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(data, &size));
    return std::string(text, size);
  }();
  return script;
}

namespace {

// The head of a message: {name, args}, with `beside` in a message in parts.
Result<Call> read_head(std::string_view text, Args& message) {
  auto parsed = parse_message_json(text);
  if (!parsed) return fail("invalid command message: " + parsed.error());
  message = std::move(parsed.value());
  if (!message.is_object()) return fail("invalid command message: not an object");
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return fail("invalid command message: the command name is missing");
  Call call;
  call.name = name->get<std::string>();
  auto args = message.find("args");
  // Absent or null args become {}, so callers can treat args as an object. Any other type, such as
  // an array, passes through as sent.
  call.args = args == message.end() || args->is_null() ? Args::object() : std::move(*args);
  return call;
}

}  // namespace

Result<Call> parse_call(std::string_view text) {
  Args message;
  return read_head(text, message);
}

Result<Call> parse_call(std::string_view head, std::vector<std::string> texts) {
  Args message;
  auto call = read_head(head, message);
  if (!call) return call;
  // The head must list exactly as many `beside` keys as there are texts, and its args must be an
  // object. Example: beside ["text"] with one text sets args["text"] to that text.
  auto beside = message.find("beside");
  if (beside == message.end() || !beside->is_array() || beside->size() != texts.size() || !call->args.is_object())
    return fail("invalid command message: the texts beside it do not match its head");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Args& key = (*beside)[i];
    // A key must be a string not already present in args. This also refuses a key listed twice,
    // since the first copy has set it by the time the second is checked.
    if (!key.is_string() || call->args.contains(key.get_ref<const std::string&>()))
      return fail("invalid command message: the texts beside it do not match its head");
    call->args[key.get_ref<const std::string&>()] = std::move(texts[i]);
  }
  return call;
}

Result<BodyPart> parse_body_part(std::string_view line) {
  auto parsed = parse_message_json(line);
  // Every malformed part line gets this same message, whatever was wrong with it.
  const auto bad = fail("invalid command message: a part of its text does not say which call it belongs to");
  if (!parsed || !parsed->is_object()) return bad;
  const Args& v = *parsed;
  auto call = v.find("call");
  auto part = v.find("part");
  if (call == v.end() || !call->is_string() || call->get_ref<const std::string&>().empty() || part == v.end() ||
      !part->is_number_unsigned())
    return bad;
  BodyPart out;
  out.call = call->get<std::string>();
  out.part = part->get<std::size_t>();
  // Only part 0 carries `parts` (at least 1) and `head`. For any later part those fields are not
  // read.
  if (out.part != 0) return out;
  auto parts = v.find("parts");
  auto head = v.find("head");
  if (parts == v.end() || !parts->is_number_unsigned() || parts->get<std::size_t>() == 0 || head == v.end() ||
      !head->is_string())
    return bad;
  out.parts = parts->get<std::size_t>();
  out.head = head->get<std::string>();
  return out;
}

std::optional<std::string> event_script(const std::string& event, const std::string& payload_json) {
  ordered_json payload;
  try {
    payload = ordered_json::parse(payload_json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Guarded by window.orvHost, so the script does nothing on a page without the bridge. The
  // payload is parsed and dumped again, so it is inserted as a JSON literal rather than raw text.
  return "window.orvHost&&window.orvHost.__deliver(" + literal(event) + "," + literal(payload) + ");";
}

}  // namespace orv::shell
