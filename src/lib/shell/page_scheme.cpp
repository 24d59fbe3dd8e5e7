/*
 * Serves the app scheme for the web view. Each request URI is parsed: a POST with no query to the
 * call or read path on host "app" goes to the registered call handler, and any other URI is looked
 * up with lookup_page_file among the compiled-in resources under "/app". A found file is answered
 * with its bytes and a MIME type picked from its extension, and a miss ends with a not-found
 * error.
 */
#include "shell/page_scheme.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <utility>

#include "shell/body_calls.h"
#include "shell/channel.h"

extern "C" GResource* orv_page_get_resource(void);

namespace orv::shell {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 19> kMimeTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

// Only ASCII A to Z are folded, so other bytes pass unchanged: "PNG" becomes "png".
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // With G_URI_FLAGS_ENCODED the path stays percent-encoded, and lookup_page_file decodes it; an
  // unparsable URI leaves `file` empty and so gives not-found.
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::optional<PageFile> file;
  if (parsed) {
    const char* host = g_uri_get_host(parsed);
    const char* path = g_uri_get_path(parsed);
    const bool call = g_strcmp0(host, "app") == 0 &&
                      (g_strcmp0(path, kBodyCallPath) == 0 || g_strcmp0(path, kBodyReadPath) == 0);
    if (call) {
      const char* method = webkit_uri_scheme_request_get_http_method(request);
      // Calls come as a POST to exactly the call or the read path, without a
      // query.
      auto* on_call = static_cast<CallRequestHandler*>(data);
      if (g_strcmp0(method, "POST") == 0 && !g_uri_get_query(parsed) && on_call && *on_call)
        return (*on_call)(request);
      // A GET, a query or a missing handler at a call path all get 405 and never fall through to a
      // file lookup.
      return finish_with_text(request, 405, "method not allowed");
    }
    file = lookup_page_file(host ? host : "", g_uri_get_path(parsed));
  }
  if (!file) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // Only the length is read here, for the response's content length; `file` still releases its own
  // reference when it goes out of scope.
  gsize size = 0;
  g_bytes_get_data(file->data, &size);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(file->data);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, file->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// Only the last dot of the last path segment counts: "css/Main.CSS" gives extension "css" and so
// text/css, while "v1.2/readme" has no extension and gives application/octet-stream.
std::string mime_type_for(std::string_view file_name) {
  const auto slash = file_name.rfind('/');
  const auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = lower(base.substr(dot + 1));
    for (const auto& [e, type] : kMimeTypes)
      if (ext == e) return type;
  }
  return "application/octet-stream";
}

std::optional<PageFile> lookup_page_file(std::string_view host, std::string_view path) {
  if (host != "app" || path.empty() || path.front() != '/') return std::nullopt;
  // Decoding comes before the dot-segment check, so "/%2E%2E/x" is refused as "/../x"; a malformed
  // escape gives null and so nothing.
  g_autofree char* decoded = g_uri_unescape_string(std::string(path).c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string rel = decoded;
  if (rel == "/") rel = "/index.html";
  // Resources are looked up by exact name, but refuse dot segments and
  // NULs anyway so no path can name anything outside "/app".
  if (rel.find('\0') != std::string::npos || rel.find("/../") != std::string::npos ||
      rel.find("/./") != std::string::npos || rel.ends_with("/..") || rel.ends_with("/."))
    return std::nullopt;
  // The request path "/" becomes "/app/index.html", and "/js/a.js" becomes "/app/js/a.js".
  const std::string name = "/app" + rel;
  GBytes* data = g_resource_lookup_data(orv_page_get_resource(), name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // The GBytes from the lookup is handed to PageFile, which unrefs it when destroyed.
  if (!data) return std::nullopt;
  return PageFile(data, mime_type_for(rel));
}

// Both the entry file and a nonempty bridge script are needed; the looked-up file is released at
// once.
bool page_is_embedded() { return lookup_page_file("app", "/index.html").has_value() && !host_user_script().empty(); }

void register_page_scheme(WebKitWebContext* context, CallRequestHandler on_call) {
  // The context keeps this heap copy of the handler, passes it to on_page_request as `data`, and
  // deletes it through the destroy callback.
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, new CallRequestHandler(std::move(on_call)),
                                         [](gpointer data) { delete static_cast<CallRequestHandler*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace orv::shell
