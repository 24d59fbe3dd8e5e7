// The five WebDAV commands: each builds a client for its target, runs one
// request operation and passes its outcome on unchanged. They block and
// run on a worker thread.
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "webdav/client.h"

namespace orv {
namespace {

// The client is built first: a build failure rejects the call before op runs, and otherwise op's
// Outcome is returned as is. The target is moved into the builder.
template <class Op>
Outcome with_client(WebDavTarget target, bool allow_invalid_certs, Op op) {
  auto client = build_webdav_client(std::move(target), allow_invalid_certs);
  if (!client) return Outcome::error(client.error());
  return op(client.value());
}

// The JSON text true, which write, mkdir and delete resolve with on success.
const char* kTrue = "true";

}  // namespace

Outcome webdav_list(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs) {
  // Capturing remote_path by reference holds only because with_client calls the lambda before it
  // returns.
  return with_client(std::move(target), allow_invalid_certs, [&](WebDavClient& c) {
    auto r = propfind_list(c, remote_path);
    return r ? Outcome::value(webdav_entries_json(r.value())) : Outcome::error(r.error());
  });
}

Outcome webdav_read(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(std::move(target), allow_invalid_certs, [&](WebDavClient& c) {
    auto r = get_remote_text(c, remote_path);
    if (!r) return Outcome::error(r.error());
    // error_handler_t::replace writes invalid UTF-8 in the remote text as U+FFFD instead of
    // throwing, so a file that is not UTF-8 still resolves as a JSON string.
    return Outcome::value(nlohmann::json(r.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

Outcome webdav_write(WebDavTarget target, const std::string& remote_path, const std::string& content,
                     bool allow_invalid_certs) {
  return with_client(std::move(target), allow_invalid_certs, [&](WebDavClient& c) {
    auto r = put_with_parents(c, remote_path, content);
    return r ? Outcome::value(kTrue) : Outcome::error(r.error());
  });
}

Outcome webdav_mkdir(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(std::move(target), allow_invalid_certs, [&](WebDavClient& c) {
    auto r = mkcol_remote(c, remote_path);
    return r ? Outcome::value(kTrue) : Outcome::error(r.error());
  });
}

Outcome webdav_delete(WebDavTarget target, const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(std::move(target), allow_invalid_certs, [&](WebDavClient& c) {
    auto r = delete_remote(c, remote_path);
    return r ? Outcome::value(kTrue) : Outcome::error(r.error());
  });
}

}  // namespace orv
