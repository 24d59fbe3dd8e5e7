// The WebDAV client: URL rules and the request operations that every
// WebDAV command and the sync engine use.
//
// All operations block until their requests are answered; one client serves
// one command or sync run and sends its requests one after another over one
// reused connection. Credentials are only ever sent to the base URL's own
// scheme, host and port: redirects are followed (at most 10) only there, and
// one to anywhere else fails the request with an error naming its target.
// Bodies are read up to a limit (16 MiB for listings, 64 MiB for files).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "webdav/entry.h"

namespace orv {

// The server folder and the account that one client talks to. The user
// and the password go into the Authorization header of the requests to the
// base URL's origin and nowhere else: no error text and no log shows them.
struct WebDavTarget {
  std::string base_url;  // as make_base_url gives it
  std::string user;
  std::string password;
};

// The base URL of a WebDAV URL: unchanged when it begins with "http",
// otherwise "https://" in front.
std::string make_base_url(const std::string& url);

// The target of a WebDAV URL as the user gave it, with the account.
WebDavTarget webdav_target(const std::string& url, std::string user, std::string password);

// The HTTP client of one run, bound to one target. Movable, not copyable.
class WebDavClient {
 public:
  struct Impl;
  explicit WebDavClient(std::unique_ptr<Impl> impl);
  WebDavClient(WebDavClient&&) noexcept;
  WebDavClient& operator=(WebDavClient&&) noexcept;
  ~WebDavClient();
  Impl& impl() { return *impl_; }
  const WebDavTarget& target() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Builds a client for `target`; certificate checks are off only when
// allow_invalid_certs. Every request has 30 s as a whole.
Result<WebDavClient> build_webdav_client(WebDavTarget target, bool allow_invalid_certs);
// The same with another time limit per request (tests use a short one).
Result<WebDavClient> build_webdav_client(WebDavTarget target, bool allow_invalid_certs,
                                         std::chrono::milliseconds timeout);

// The request URL of a remote path: a full "http://"/"https://" URL as it
// is, otherwise the base without trailing "/", one "/", and the path
// without leading "/".
std::string join_url(std::string_view base, std::string_view remote_path);

// The non-empty pieces of a path between "/" characters.
std::vector<std::string> path_segments(std::string_view path);

// The request operations below send to the client's target and take a
// remote path below its base URL (or a full URL on its origin).

// The entries of a collection in listing order, the collection's own entry
// removed. Every href is resolved against the URL that answered; entries on
// another origin are skipped (when nothing else is left, the listing is an
// error rather than an empty folder), and `path` is the entry's location below the
// base URL ("/" and the rest of the path, as the server encoded it), or the
// full URL when it lies outside the base URL's path. A 2xx answer that is
// not a complete multistatus document is an error.
Result<std::vector<WebDavEntry>> propfind_list(WebDavClient& client, const std::string& remote_path);

// The text of a file (invalid UTF-8 replaced by U+FFFD).
Result<std::string> get_remote_text(WebDavClient& client, const std::string& remote_path);

// The same GET, giving the body's bytes exactly as they came (for callers
// that must not write a repaired text back).
Result<std::string> get_remote_bytes(WebDavClient& client, const std::string& remote_path);

// Uploads a file after asking for each of its ancestor collections with
// MKCOL (outcomes ignored).
Status put_with_parents(WebDavClient& client, const std::string& remote_path, const std::string& content);

// Preconditions of an upload: `if_match` sends If-Match with that entity tag
// (the server's file must still be that version), `if_none_match` sends
// "If-None-Match: *" (no file may be there yet). Servers that do not
// evaluate preconditions ignore them.
struct PutCondition {
  std::optional<std::string> if_match;
  bool if_none_match = false;
};
struct PutAnswer {
  // The server refused with 412 because the precondition failed: nothing
  // was stored. `refusal` is the error text ("HTTP 412: " and the body).
  bool precondition_failed = false;
  std::string refusal;
  // The ETag header of a successful answer, when the server sent one.
  std::optional<std::string> etag;
};
// The same upload with preconditions; a refused precondition is an answer,
// not a failure.
Result<PutAnswer> put_with_parents(WebDavClient& client, const std::string& remote_path, const std::string& content,
                                   const PutCondition& condition);

// ETag, modification time and size of one resource; nullopt when the
// server does not answer 2xx or reports neither ETag nor time.
struct RemoteStat {
  std::optional<std::string> etag;
  std::optional<std::uint64_t> mtime_ms;
  std::uint64_t size = 0;  // getcontentlength, 0 when absent
  bool operator==(const RemoteStat&) const = default;
};
Result<std::optional<RemoteStat>> propfind_stat(WebDavClient& client, const std::string& remote_path);

// One MKCOL to the base URL without trailing "/" followed directly by the
// remote path; any answer is success.
Status mkcol_remote(WebDavClient& client, const std::string& remote_path);

// Deletes one resource.
Status delete_remote(WebDavClient& client, const std::string& remote_path);

}  // namespace orv
