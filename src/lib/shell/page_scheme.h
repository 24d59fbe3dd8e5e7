// The embedded page, served from the program's own resources under
// app://app/ (the page build stores its files under the resource prefix
// "/app").
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace orv::shell {

inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageStartUri = "app://app/index.html";

// The MIME type the scheme sends for a file name, chosen by its extension.
// Module scripts are only run when sent with a JavaScript type.
std::string mime_type_for(std::string_view file_name);

struct PageFile {
  GBytes* data = nullptr;  // owned
  std::string mime_type;
  PageFile() = default;
  PageFile(GBytes* d, std::string m) : data(d), mime_type(std::move(m)) {}
  PageFile(PageFile&& o) noexcept : data(o.data), mime_type(std::move(o.mime_type)) { o.data = nullptr; }
  PageFile& operator=(PageFile&& o) noexcept {
    std::swap(data, o.data);
    std::swap(mime_type, o.mime_type);
    return *this;
  }
  PageFile(const PageFile&) = delete;
  ~PageFile() {
    if (data) g_bytes_unref(data);
  }
};

// Looks a request up among the page's files. `host` and `path` are the
// request URI's parts, path still percent-encoded; "/" names index.html.
// Anything outside the page's own files gives nothing.
std::optional<PageFile> lookup_page_file(std::string_view host, std::string_view path);

// Whether the page's entry file and the bridge's script are present in the
// program.
bool page_is_embedded();

// Takes a POST to the call path (kBodyCallPath) or the read path
// (kBodyReadPath); the handler finishes the request. Any other method there
// is refused before it is called.
using CallRequestHandler = std::function<void(WebKitURISchemeRequest*)>;

// Serves the scheme on a web context and marks it secure and CORS-enabled
// (the page's module script and style sheet are loaded in CORS mode).
void register_page_scheme(WebKitWebContext* context, CallRequestHandler on_call = {});

}  // namespace orv::shell
