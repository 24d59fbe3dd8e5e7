// The five WebDAV commands: each builds a client, makes the base URL, runs
// one request operation and passes its outcome on unchanged. They block and
// run on a worker thread.
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "webdav/client.h"

namespace orv {
namespace {

template <class Op>
Outcome with_client(const std::string& url, bool allow_invalid_certs, Op op) {
  auto client = build_webdav_client(allow_invalid_certs);
  if (!client) return Outcome::error(client.error());
  return op(client.value(), make_base_url(url));
}

const char* kTrue = "true";

}  // namespace

Outcome webdav_list(const std::string& url, const std::string& username, const std::string& password,
                    const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(url, allow_invalid_certs, [&](WebDavClient& c, const std::string& base) {
    auto r = propfind_list(c, base, username, password, remote_path);
    return r ? Outcome::value(webdav_entries_json(r.value())) : Outcome::error(r.error());
  });
}

Outcome webdav_read(const std::string& url, const std::string& username, const std::string& password,
                    const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(url, allow_invalid_certs, [&](WebDavClient& c, const std::string& base) {
    auto r = get_remote_text(c, base, username, password, remote_path);
    if (!r) return Outcome::error(r.error());
    return Outcome::value(nlohmann::json(r.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

Outcome webdav_write(const std::string& url, const std::string& username, const std::string& password,
                     const std::string& remote_path, const std::string& content, bool allow_invalid_certs) {
  return with_client(url, allow_invalid_certs, [&](WebDavClient& c, const std::string& base) {
    auto r = put_with_parents(c, base, username, password, remote_path, content);
    return r ? Outcome::value(kTrue) : Outcome::error(r.error());
  });
}

Outcome webdav_mkdir(const std::string& url, const std::string& username, const std::string& password,
                     const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(url, allow_invalid_certs, [&](WebDavClient& c, const std::string& base) {
    auto r = mkcol_remote(c, base, username, password, remote_path);
    return r ? Outcome::value(kTrue) : Outcome::error(r.error());
  });
}

Outcome webdav_delete(const std::string& url, const std::string& username, const std::string& password,
                      const std::string& remote_path, bool allow_invalid_certs) {
  return with_client(url, allow_invalid_certs, [&](WebDavClient& c, const std::string& base) {
    auto r = delete_remote(c, base, username, password, remote_path);
    return r ? Outcome::value(kTrue) : Outcome::error(r.error());
  });
}

}  // namespace orv
