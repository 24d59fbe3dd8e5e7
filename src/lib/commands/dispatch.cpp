#include "commands/dispatch.h"

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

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

// How a command words the rejection of its arguments. The application's
// commands name the command first ("command mkdir: missing argument
// dirPath"); the shell's extension commands name the key first ("invalid
// args `title` for command `dialog_ask`: missing").
enum class Wording { command, extension };

// Reads a command's arguments by key, one at a time, in the order its body
// takes them. The first missing or mistyped one stops the call. A text is
// moved out of the arguments: each key is read once.
class Arguments {
 public:
  Arguments(std::string_view command, Wording wording, Args object)
      : command_(command), wording_(wording), object_(std::move(object)) {}

  std::string str(const char* key) {
    Args& value = get(key);
    if (!value.is_string()) wrong_type(key, "a string");
    return std::move(value.get_ref<std::string&>());
  }

  bool boolean(const char* key) {
    const Args& value = get(key);
    if (!value.is_boolean()) wrong_type(key, "a boolean");
    return value.get<bool>();
  }

  // An optional list of texts: absent is the empty list.
  std::vector<std::string> strings(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end()) return {};
    if (!it->is_array()) wrong_type(key, "a list of strings");
    std::vector<std::string> out;
    for (auto& v : *it) {
      if (!v.is_string()) wrong_type(key, "a list of strings");
      out.push_back(v.get<std::string>());
    }
    return out;
  }

  // An optional text: absent and null both read as none.
  std::optional<std::string> optional_str(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) wrong_type(key, "a string");
    return std::move(it->get_ref<std::string&>());
  }

  // A list, read further by the command.
  const Args& list(const char* key) {
    const Args& value = get(key);
    if (!value.is_array()) wrong_type(key, "a list");
    return value;
  }

  // The value under `key` as it came; nullptr when absent.
  const Args* find(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // Checks the arguments' form. Called before the first argument is read,
  // and for commands without JSON arguments too.
  void check() const {
    if (!object_.is_object())
      throw ArgumentError{wording_ == Wording::command ? prefix() + "arguments must be a JSON object"
                                                       : "invalid args for command `" + std::string(command_) +
                                                             "`: expected an object"};
  }

  // The rejection of arguments given as JSON text that could not be read
  // (`parse_error` as parse_message_json gives it).
  static ArgumentError unreadable(std::string_view command, Wording wording, const std::string& parse_error) {
    const bool nested = parse_error.starts_with("nested");
    if (wording == Wording::command)
      return {"command " + std::string(command) + ": arguments are " + (nested ? parse_error : "not valid JSON")};
    return {"invalid args for command `" + std::string(command) + "`: " + (nested ? parse_error : "not JSON")};
  }

  // Rejects the argument `key`: not of `type` ("a string"), or absent where
  // only a value of that type will do.
  [[noreturn]] void wrong_type(const char* key, const char* type) const {
    if (wording_ == Wording::command) throw ArgumentError{prefix() + "argument " + key + " must be " + type};
    reject(key, std::string("expected ") + type);
  }

  // Rejects the argument `key` for the reason `what`.
  [[noreturn]] void reject(const char* key, const std::string& what) const {
    if (wording_ == Wording::command) throw ArgumentError{prefix() + "argument " + key + ": " + what};
    throw ArgumentError{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + what};
  }

 private:
  std::string prefix() const { return "command " + std::string(command_) + ": "; }

  Args& get(const char* key) {
    const auto it = object_.find(key);
    if (it != object_.end()) return *it;
    if (wording_ == Wording::command) throw ArgumentError{prefix() + "missing argument " + key};
    reject(key, "missing");
  }

  std::string_view command_;
  Wording wording_;
  Args object_;
};

// One command: its body reads the injected parameters and the arguments in
// the table's order, then runs. Asynchronous bodies never see the window.
// The shell's extension commands have `answer` in place of `run`: they
// exist only where the window offers them, run on the calling thread (the
// main loop) and answer through the reply once the user has.
struct Command {
  std::string_view name;
  bool async;
  Outcome (*run)(App& app, Window* window, Arguments& args);
  void (*answer)(Window& window, Arguments& args, Reply reply) = nullptr;

  Wording wording() const { return answer ? Wording::extension : Wording::command; }
};

// The server and account arguments that the WebDAV commands and sync_all
// read first, in this order.
WebDavTarget read_target(Arguments& a) {
  auto url = a.str("url");
  auto user = a.str("username");
  auto password = a.str("password");
  return webdav_target(url, std::move(user), std::move(password));
}

using RemotePathBody = Outcome (*)(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs);

// A WebDAV command on one remote path: the server arguments, remotePath,
// then allowInvalidCerts.
template <RemotePathBody body>
Outcome remote_path_command(App&, Window*, Arguments& a) {
  WebDavTarget target = read_target(a);
  auto remote_path = a.str("remotePath");
  const bool insecure = a.boolean("allowInvalidCerts");
  return body(std::move(target), remote_path, insecure);
}

// The arguments of an open or save dialog: an optional title, the filters
// (each a name and its extensions), an optional path to start at.
FileDialogRequest read_file_dialog(Arguments& a) {
  FileDialogRequest request;
  request.title = a.optional_str("title");
  for (const Args& f : a.list("filters")) {
    if (!f.is_object()) a.reject("filters", "expected a list of {name, extensions}");
    const auto name = f.find("name");
    const auto extensions = f.find("extensions");
    if (name == f.end() || !name->is_string()) a.reject("filters", "a filter's name is not a string");
    if (extensions == f.end() || !extensions->is_array()) a.reject("filters", "a filter's extensions are not a list");
    FileFilter filter{name->get<std::string>(), {}};
    for (const Args& e : *extensions) {
      if (!e.is_string()) a.reject("filters", "an extension is not a string");
      filter.extensions.push_back(e.get<std::string>());
    }
    request.filters.push_back(std::move(filter));
  }
  request.default_path = a.optional_str("defaultPath");
  return request;
}

MessageRequest read_message(Arguments& a) {
  MessageRequest request;
  request.title = a.str("title");
  request.message = a.str("message");
  request.kind = a.str("kind");
  if (request.kind != "info" && request.kind != "warning" && request.kind != "error")
    a.reject("kind", "expected \"info\", \"warning\" or \"error\"");
  return request;
}

// The launcher runs nothing but the file manager's "show this file": the
// program "explorer" with "/select," and an absolute path, as one argument
// "/select,PATH" or as the two arguments "/select," and PATH.
void launcher_execute(Window& window, Arguments& a, Reply reply) {
  const Args* program = a.find("program");
  if (!program || !program->is_string()) a.wrong_type("program", "a string");
  if (*program != "explorer") return reply(Outcome::error("program not allowed: " + program->get<std::string>()));
  const Args* list = a.find("args");
  if (!list || !list->is_array()) a.wrong_type("args", "a list");
  for (const Args& arg : *list)
    if (!arg.is_string()) a.wrong_type("args", "a list of strings");
  const std::string prefix = "/select,";
  std::string path;
  if (list->size() == 1 && (*list)[0].get_ref<const std::string&>().starts_with(prefix))
    path = (*list)[0].get_ref<const std::string&>().substr(prefix.size());
  else if (list->size() == 2 && (*list)[0] == prefix)
    path = (*list)[1].get<std::string>();
  else
    return reply(Outcome::error("arguments not allowed: explorer takes only \"/select,\" and a path"));
  if (path.empty() || path.front() != '/') return reply(Outcome::error("the path to show must be absolute"));
  window.show_item(path, std::move(reply));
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
    {"keep_copy_beside", false,
     [](App&, Window*, Arguments& a) {
       auto path = a.str("filePath");
       auto content = a.str("content");
       return keep_copy_beside(path, content);
     }},
    {"sync_local_name", false, [](App&, Window*, Arguments& a) { return sync_local_name(a.str("remoteName")); }},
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
       WebDavTarget target = read_target(a);
       auto remote_path = a.str("remotePath");
       auto content = a.str("content");
       const bool insecure = a.boolean("allowInvalidCerts");
       return webdav_write(std::move(target), remote_path, content, insecure);
     }},
    {"webdav_mkdir", true, remote_path_command<webdav_mkdir>},
    {"webdav_delete", true, remote_path_command<webdav_delete>},
    {"sync_all", true,
     [](App& app, Window*, Arguments& a) {
       WebDavTarget target = read_target(a);
       auto remote_dir = a.str("remoteDir");
       auto local_dir = a.str("localDir");
       const bool insecure = a.boolean("allowInvalidCerts");
       auto merge_names = a.strings("mergeNames");
       return sync_all(app, std::move(target), remote_dir, local_dir, insecure, std::move(merge_names));
     }},
    // The shell's extensions: its dialogs and the launcher.
    {"dialog_open", false, nullptr,
     [](Window& w, Arguments& a, Reply reply) { w.show_file_dialog(false, read_file_dialog(a), std::move(reply)); }},
    {"dialog_save", false, nullptr,
     [](Window& w, Arguments& a, Reply reply) { w.show_file_dialog(true, read_file_dialog(a), std::move(reply)); }},
    {"dialog_message", false, nullptr,
     [](Window& w, Arguments& a, Reply reply) { w.show_message(false, read_message(a), std::move(reply)); }},
    {"dialog_ask", false, nullptr,
     [](Window& w, Arguments& a, Reply reply) { w.show_message(true, read_message(a), std::move(reply)); }},
    {"launcher_execute", false, nullptr, launcher_execute},
};

// The arguments of a call: parsed by the channel, or JSON text that the
// command reads itself.
struct CallArgs {
  Args parsed;
  std::string text;
  bool is_text = false;
};

// The arguments of a call as the command reads them.
Arguments read_arguments(const Command& command, CallArgs call_args) {
  if (call_args.is_text) {
    auto parsed = parse_message_json(call_args.text);
    if (!parsed) throw Arguments::unreadable(command.name, command.wording(), parsed.error());
    call_args.parsed = std::move(parsed.value());
  }
  Arguments args(command.name, command.wording(), std::move(call_args.parsed));
  args.check();
  return args;
}

// Runs one command and answers it; never throws, so every call is answered.
void run_command(const Command& command, App& app, Window* window, CallArgs call_args, Reply reply) {
  std::optional<Outcome> outcome;
  try {
    Arguments args = read_arguments(command, std::move(call_args));
    if (command.answer) return command.answer(*window, args, reply);
    outcome = command.run(app, window, args);
  } catch (const ArgumentError& e) {
    outcome = Outcome::error(e.message);
  } catch (const std::exception& e) {
    outcome = Outcome::error(std::string("command ") + std::string(command.name) + " failed: " + e.what());
  } catch (...) {
    outcome = Outcome::error(std::string("command ") + std::string(command.name) + " failed");
  }
  reply(std::move(*outcome));
}

bool dispatch(App& app, Window& window, const std::string& name, CallArgs args, Reply reply) {
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    if (command.answer && !window.offers(command.name)) return false;
    if (!command.async) {
      run_command(command, app, &window, std::move(args), std::move(reply));
      return true;
    }
    // The whole call moves to a worker; the arguments are read there.
    app.spawn([&app, &command, args = std::make_shared<CallArgs>(std::move(args)), reply = std::move(reply)]() {
      run_command(command, app, nullptr, std::move(*args), reply);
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
