#include "commands/dispatch.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/commands.h"
#include "commands/file_commands.h"
#include "commands/hotkeys.h"
#include "commands/password_commands.h"
#include "commands/window_commands.h"

namespace orv {
namespace {


// A rejection raised while reading the arguments; carries the message that
// names the command and the key.
struct ArgumentError {
  std::string message;
};

// Builds the JSON value of a message event by event, counting the nesting
// and stopping past the limit.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Args> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Args>;
  explicit DepthLimitedBuilder(Args& root) : Base(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_object() { return --depth_, Base::end_object(); }
  bool end_array() { return --depth_, Base::end_array(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    error_at = position;
    return false;
  }

  bool too_deep = false;
  std::size_t error_at = 0;

 private:
  bool deeper() {
    if (++depth_ <= kMaxMessageDepth) return true;
    too_deep = true;
    return false;
  }
  std::size_t depth_ = 0;
};

// Reads a command's arguments by key, one at a time, in the order its body
// takes them. The first missing or mistyped one stops the call. A text is
// moved out of the arguments: each key is read once.
class Arguments {
 public:
  Arguments(std::string_view command, Args object) : command_(command), object_(std::move(object)) {}

  std::string str(const char* key) {
    Args& value = get(key);
    if (!value.is_string()) throw mistyped(key, "a string");
    return std::move(value.get_ref<std::string&>());
  }

  bool boolean(const char* key) {
    const Args& value = get(key);
    if (!value.is_boolean()) throw mistyped(key, "a boolean");
    return value.get<bool>();
  }

  // Checks the arguments' form. Called before the first argument is read,
  // and for commands without JSON arguments too.
  // An optional list of texts: absent is the empty list.
  std::vector<std::string> strings(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end()) return {};
    if (!it->is_array()) throw mistyped(key, "a list of strings");
    std::vector<std::string> out;
    for (auto& v : *it) {
      if (!v.is_string()) throw mistyped(key, "a list of strings");
      out.push_back(v.get<std::string>());
    }
    return out;
  }

  void check() const {
    if (!object_.is_object()) throw ArgumentError{prefix() + "arguments must be a JSON object"};
  }

 private:
  std::string prefix() const { return "command " + std::string(command_) + ": "; }

  Args& get(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end()) throw ArgumentError{prefix() + "missing argument " + key};
    return *it;
  }

  ArgumentError mistyped(const char* key, const char* type) const {
    return ArgumentError{prefix() + "argument " + key + " must be " + type};
  }

  std::string_view command_;
  Args object_;
};

// One command: its body reads the injected parameters and the arguments in
// the table's order, then runs. Asynchronous bodies never see the window.
struct Command {
  std::string_view name;
  bool async;
  Outcome (*run)(App& app, Window* window, Arguments& args);
};

// The server and account arguments that the WebDAV commands and sync_all
// read first, in this order.
struct Server {
  std::string url;
  std::string username;
  std::string password;
};

Server read_server(Arguments& a) {
  Server server;
  server.url = a.str("url");
  server.username = a.str("username");
  server.password = a.str("password");
  return server;
}

using RemotePathBody = Outcome (*)(const std::string& url, const std::string& username, const std::string& password,
                                   const std::string& remote_path, bool allow_invalid_certs);

// A WebDAV command on one remote path: the server arguments, remotePath,
// then allowInvalidCerts.
template <RemotePathBody body>
Outcome remote_path_command(App&, Window*, Arguments& a) {
  const Server server = read_server(a);
  auto remote_path = a.str("remotePath");
  const bool insecure = a.boolean("allowInvalidCerts");
  return body(server.url, server.username, server.password, remote_path, insecure);
}

const Command kCommands[] = {
    {"mkdir", false, [](App&, Window*, Arguments& a) { return mkdir(a.str("dirPath")); }},
    // On a worker: a large file would hold the main loop while it is read.
    {"read_file", true, [](App&, Window*, Arguments& a) { return read_file(a.str("filePath")); }},
    {"write_file", false,
     [](App&, Window*, Arguments& a) {
       auto path = a.str("filePath");
       auto content = a.str("content");
       return write_file(path, content);
     }},
    {"stat_file", false, [](App&, Window*, Arguments& a) { return stat_file(a.str("filePath")); }},
    {"file_exists", false, [](App&, Window*, Arguments& a) { return file_exists(a.str("filePath")); }},
    {"delete_file", false, [](App&, Window*, Arguments& a) { return delete_file(a.str("filePath")); }},
    {"get_app_data_path", false, [](App& app, Window*, Arguments&) { return get_app_data_path(app); }},
    {"get_temp_path", false, [](App& app, Window*, Arguments&) { return get_temp_path(app); }},
    {"open_devtools", false, [](App&, Window* w, Arguments&) { return open_devtools(*w); }},
    {"force_close", false, [](App& app, Window* w, Arguments&) { return force_close(*w, app.close_allowed()); }},
    {"set_always_on_top", false,
     [](App&, Window* w, Arguments& a) {
       Window& window = *w;
       const bool on_top = a.boolean("alwaysOnTop");
       return set_always_on_top(window, on_top);
     }},
    {"set_hotkeys", false,
     [](App& app, Window*, Arguments& a) {
       HotkeyState& state = app.hotkey_state();
       auto task = a.str("taskShortcut");
       auto note = a.str("noteShortcut");
       return set_hotkeys_invoke(app, state, task, note);
     }},
    // The keyring may take long (or show a prompt): never on the main loop.
    {"webdav_password_save", true,
     [](App& app, Window*, Arguments& a) {
       auto username = a.str("username");
       auto password = a.str("password");
       return webdav_password_save(app.credential_store(), username, password);
     }},
    {"webdav_password_load", true,
     [](App& app, Window*, Arguments& a) { return webdav_password_load(app.credential_store(), a.str("username")); }},
    {"webdav_password_delete", true,
     [](App& app, Window*, Arguments& a) { return webdav_password_delete(app.credential_store(), a.str("username")); }},
    {"webdav_list", true, remote_path_command<webdav_list>},
    {"webdav_read", true, remote_path_command<webdav_read>},
    {"webdav_write", true,
     [](App&, Window*, Arguments& a) {
       const Server server = read_server(a);
       auto remote_path = a.str("remotePath");
       auto content = a.str("content");
       const bool insecure = a.boolean("allowInvalidCerts");
       return webdav_write(server.url, server.username, server.password, remote_path, content, insecure);
     }},
    {"webdav_mkdir", true, remote_path_command<webdav_mkdir>},
    {"webdav_delete", true, remote_path_command<webdav_delete>},
    {"sync_all", true,
     [](App& app, Window*, Arguments& a) {
       const Server server = read_server(a);
       auto remote_dir = a.str("remoteDir");
       auto local_dir = a.str("localDir");
       const bool insecure = a.boolean("allowInvalidCerts");
       auto merge_names = a.strings("mergeNames");
       return sync_all(app, server.url, server.username, server.password, remote_dir, local_dir, insecure,
                       std::move(merge_names));
     }},
};

// The arguments of a call: parsed by the channel, or JSON text that the
// command reads itself.
struct CallArgs {
  Args parsed;
  std::string text;
  bool is_text = false;
};

// Runs one command to its outcome; never throws, so every call is answered.
Outcome run_command(const Command& command, App& app, Window* window, CallArgs call_args) {
  try {
    if (call_args.is_text) {
      auto parsed = parse_message_json(call_args.text);
      if (!parsed)
        throw ArgumentError{"command " + std::string(command.name) + ": arguments are " +
                            (parsed.error().starts_with("nested") ? parsed.error() : "not valid JSON")};
      call_args.parsed = std::move(parsed.value());
    }
    Arguments args(command.name, std::move(call_args.parsed));
    args.check();
    return command.run(app, window, args);
  } catch (const ArgumentError& e) {
    return Outcome::error(e.message);
  } catch (const std::exception& e) {
    return Outcome::error(std::string("command ") + std::string(command.name) + " failed: " + e.what());
  } catch (...) {
    return Outcome::error(std::string("command ") + std::string(command.name) + " failed");
  }
}

bool dispatch(App& app, Window& window, const std::string& name, CallArgs args, Reply reply) {
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    if (!command.async) {
      reply(run_command(command, app, &window, std::move(args)));
      return true;
    }
    // The whole call moves to a worker; the arguments are read there.
    app.spawn([&app, &command, args = std::make_shared<CallArgs>(std::move(args)), reply = std::move(reply)]() {
      reply(run_command(command, app, nullptr, std::move(*args)));
    });
    return true;
  }
  return false;
}

}  // namespace

Result<Args> parse_message_json(std::string_view text) {
  Args root;
  DepthLimitedBuilder builder(root);
  bool ok = false;
  try {
    ok = Args::sax_parse(text, &builder, Args::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) return root;
  if (builder.too_deep) return fail("nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  return fail("not valid JSON at byte " + std::to_string(builder.error_at));
}

bool invoke_handler(App& app, Window& window, const std::string& name, Args args, Reply reply) {
  return dispatch(app, window, name, CallArgs{std::move(args), {}, false}, std::move(reply));
}

bool invoke_handler(App& app, Window& window, const std::string& name, const std::string& args_json, Reply reply) {
  return dispatch(app, window, name, CallArgs{{}, args_json, true}, std::move(reply));
}

}  // namespace orv
