#include "shell/channel.h"

#include <nlohmann/json.hpp>

namespace orv::shell {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string literal(const ordered_json& value) {
  return value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

}  // namespace

const std::string& host_user_script() {
  static const std::string script = R"JS((() => {
  'use strict';
  if (window.orvHost) return;
  const channel = window.webkit.messageHandlers.)JS" + std::string(kChannelName) + R"JS(;
  const listeners = new Map();
  const host = {
    invoke(name, args) {
      let text;
      try {
        text = JSON.stringify({ name, args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      return channel.postMessage(text).then(
        (answer) => JSON.parse(answer),
        (error) => {
          throw error && typeof error.message === 'string' ? error.message : String(error);
        });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      // One entry per registration, so the same handler may listen twice.
      const entry = { handler };
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
  };
  Object.defineProperty(host, '__deliver', {
    value(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try {
          entry.handler({ payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.defineProperty(window, 'orvHost', { value: Object.freeze(host), enumerable: false });
})();
)JS";
  return script;
}

std::variant<Call, std::string> parse_call(const std::string& text) {
  // The parser's own error text quotes the text it last read, which may be
  // a password: report the position only.
  ordered_json message;
  try {
    message = ordered_json::parse(text);
  } catch (const ordered_json::parse_error& e) {
    return "invalid command message: not valid JSON at byte " + std::to_string(e.byte);
  } catch (const std::exception&) {
    return std::string("invalid command message: not valid JSON");
  }
  if (!message.is_object()) return std::string("invalid command message: not an object");
  auto name = message.find("name");
  if (name == message.end() || !name->is_string())
    return std::string("invalid command message: the command name is missing");
  Call call;
  call.name = name->get<std::string>();
  auto args = message.find("args");
  call.args_json = args == message.end() || args->is_null()
                      ? std::string("{}")
                      : args->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return call;
}

std::optional<std::string> event_script(const std::string& event, const std::string& payload_json) {
  ordered_json payload;
  try {
    payload = ordered_json::parse(payload_json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return "window.orvHost&&window.orvHost.__deliver(" + literal(event) + "," + literal(payload) + ");";
}

}  // namespace orv::shell
