#include "webdav/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <climits>
#include <mutex>

#include "webdav/text.h"
#include "webdav/url.h"

namespace orv {

struct WebDavClient::Impl {
  CURL* curl = nullptr;
  long timeout_ms = 30000;
  WebDavTarget target;
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

WebDavClient::WebDavClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebDavClient::WebDavClient(WebDavClient&&) noexcept = default;
WebDavClient& WebDavClient::operator=(WebDavClient&&) noexcept = default;
WebDavClient::~WebDavClient() = default;
const WebDavTarget& WebDavClient::target() const { return impl_->target; }

namespace {

constexpr const char* kBuilderError = "builder error";
constexpr const char* kSendError = "error sending request";
constexpr const char* kRedirectError = "error following redirect";
constexpr const char* kBodyError = "error decoding response body";

std::string for_url(const std::string& description, const std::string& url) {
  return description + " for url (" + url + ")";
}

struct Response {
  long status = 0;
  std::string body;        // raw bytes
  bool body_complete = true;
  bool body_too_large = false;
  std::string answered_url;  // the URL that gave this answer (after redirects)
  std::optional<std::string> etag;  // its ETag header
};

// The most a body may hold: listings and files are read whole into memory.
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kListingLimit = 16 * kMiB;
constexpr std::size_t kFileLimit = 64 * kMiB;
constexpr std::size_t kErrorBodyLimit = 1 * kMiB;

std::string too_large_text(std::size_t limit) {
  return "read response: the answer is larger than " + std::to_string(limit / kMiB) + " MiB";
}

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  bool head_done = false;
  long status = 0;
  std::string location;  // the Location header of the head being read
  std::optional<std::string> etag;  // the ETag header of the head being read
  const std::string* upload = nullptr;
  size_t upload_pos = 0;
};

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->body.size() + size * n > t->limit) {
    t->too_large = true;
    return 0;  // stops the transfer
  }
  t->body.append(data, size * n);
  return size * n;
}

bool starts_ci(std::string_view line, const char* name) {
  size_t k = std::strlen(name);
  return line.size() >= k && strncasecmp(line.data(), name, k) == 0;
}

// Tracks whether the head of an answer has arrived, so that a fault
// afterwards counts as a broken body rather than a missing answer, and
// stops at once an answer that announces a body past the limit.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    t->head_done = false;
    t->location.clear();
    t->etag.reset();
    t->body.clear();
    size_t sp = line.find(' ');
    t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (starts_ci(line, "location:")) {
    t->location = std::string(trim_ws(line.substr(9)));
  } else if (starts_ci(line, "etag:")) {
    if (std::string_view v = trim_ws(line.substr(5)); !v.empty()) t->etag = std::string(v);
  } else if (starts_ci(line, "content-length:")) {
    std::string_view v = trim_ws(line.substr(15));
    unsigned long long announced = 0;
    bool digits = !v.empty();
    for (char c : v) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      announced = announced > (ULLONG_MAX - 9) / 10 ? ULLONG_MAX : announced * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits && t->status >= 200 && announced > t->limit) {
      t->too_large = true;
      t->head_done = true;
      return 0;
    }
  } else if (line == "\r\n" || line == "\n") {
    if (t->status >= 200) t->head_done = true;
  }
  return size * n;
}

size_t on_read(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t left = t->upload->size() - t->upload_pos;
  size_t k = std::min(left, size * n);
  std::memcpy(buffer, t->upload->data() + t->upload_pos, k);
  t->upload_pos += k;
  return k;
}

int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t->upload->size())
    return CURL_SEEKFUNC_CANTSEEK;
  t->upload_pos = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { curl_slist_free_all(list); }
  void add(const std::string& h) { list = curl_slist_append(list, h.c_str()); }
};

// The proxy for a plain-http request: curl reads only the lower-case
// http_proxy, so the upper-case form is read here.
const char* http_proxy_override(const Url& url) {
  if (url.scheme != "http") return nullptr;
  const char* lower = std::getenv("http_proxy");
  if (lower && *lower) return nullptr;
  const char* upper = std::getenv("HTTP_PROXY");
  return upper && *upper ? upper : nullptr;
}

struct Request {
  const char* method;        // PROPFIND, GET, PUT, MKCOL, DELETE
  std::string url_text;      // as joined
  const char* depth = nullptr;
  const std::string* upload = nullptr;
  std::size_t body_limit = kErrorBodyLimit;
  const PutCondition* condition = nullptr;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxRedirects = 10;

// Sends one request, following redirects that stay on the base URL's
// origin (at most 10). Fails with the client's description (no prefix).
Result<Response> send(WebDavClient& client, const Request& req) {
  const WebDavTarget& target = client.target();
  auto url = parse_url(req.url_text);
  if (!url) return fail(kBuilderError);
  auto base = parse_url(target.base_url);
  if (!base) return fail(kBuilderError);
  if (!same_origin(*base, *url)) return fail(for_url("request to another server refused", url->request_form()));

  CURL* c = client.impl().curl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(client.impl().timeout_ms);
  const char* method = req.method;
  const std::string* upload = req.upload;
  Slist headers;
  headers.add("Authorization: Basic " + base64_encode(target.user + ":" + target.password));
  headers.add("Expect:");
  if (req.depth) headers.add(std::string("Depth: ") + req.depth);
  if (req.condition && req.condition->if_match) headers.add("If-Match: " + *req.condition->if_match);
  if (req.condition && req.condition->if_none_match) headers.add("If-None-Match: *");

  for (int hop = 0;; ++hop) {
    const std::string shown = url->request_form();
    // One time limit for the request as a whole, redirects included.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(for_url(kSendError, shown));

    Transfer t;
    t.limit = req.body_limit;
    curl_easy_setopt(c, CURLOPT_URL, shown.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_PROXY, http_proxy_override(*url));
    if (upload) {
      t.upload = upload;
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(c, CURLOPT_READDATA, &t);
      curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, on_seek);
      curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->size()));
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::strcmp(method, "GET") == 0 ? nullptr : method);
    }

    CURLcode rc = curl_easy_perform(c);
    // Leave no pointer into this frame behind in the reused handle.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);

    if (rc != CURLE_OK && !t.head_done) return fail(for_url(kSendError, shown));

    if (is_redirect(t.status) && !t.location.empty()) {
      if (hop == kMaxRedirects) return fail(for_url(kRedirectError, shown));
      auto target = parse_url(t.location, &*url);
      if (!target) return fail(for_url(kRedirectError, shown));
      // The credentials and the file's text are for the configured server
      // alone; a move to another server is the user's to make.
      if (!same_origin(*target, *base))
        return fail(for_url("redirect to another server refused", shown) + ": it points to " +
                    target->request_form());
      // See Other: the answer is elsewhere and is fetched without a body.
      if (t.status == 303 && std::strcmp(method, "GET") != 0) {
        method = "GET";
        upload = nullptr;
      }
      url = std::move(target);
      continue;
    }

    Response r;
    r.status = t.status;
    r.answered_url = shown;
    r.body_too_large = t.too_large;
    r.body_complete = rc == CURLE_OK && !t.too_large;
    r.etag = std::move(t.etag);
    if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(t.body);
    return r;
  }
}

// The error text of a body that could not be read to its end.
std::string body_error(const Response& r, std::size_t limit) {
  return r.body_too_large ? too_large_text(limit) : std::string("read response: ") + kBodyError;
}

bool success(long status) { return status >= 200 && status <= 299; }

std::string status_text(long status) { return "HTTP " + std::to_string(status); }

std::string strip_trailing_slashes(std::string_view t) {
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

bool is_full_url(std::string_view p) { return p.substr(0, 7) == "http://" || p.substr(0, 8) == "https://"; }

// A path's segments with percent escapes decoded; the empty segment that a
// trailing "/" leaves is dropped.
std::vector<std::string> decoded_segments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 1;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(percent_decode(path.substr(i, j - i)));
    i = j + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Where a resolved href lies below the base URL: "/" and the rest of its
// path as the server wrote it; nullopt when it lies outside the base path.
std::optional<std::string> below_base(const Url& href, const Url& base) {
  std::vector<std::string> b = decoded_segments(base.path), h = decoded_segments(href.path);
  if (h.size() < b.size() || !std::equal(b.begin(), b.end(), h.begin())) return std::nullopt;
  // Skip the base's segments in the raw path.
  size_t pos = 0;
  for (size_t k = 0; k < b.size(); ++k) pos = href.path.find('/', pos + 1);
  std::string rest = pos == std::string::npos ? "/" : href.path.substr(pos);
  if (rest.empty()) rest = "/";
  if (href.query) rest += "?" + *href.query;
  return rest;
}

// The parent of a path read the way Windows reads paths: "/" and "\"
// separate, runs count as one, trailing separators and "." components do
// not count. nullopt when there is no parent.
std::optional<std::string> parent_folder(std::string_view p) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  auto trim_right = [&](std::string_view s) {
    for (;;) {
      while (!s.empty() && sep(s.back())) s.remove_suffix(1);
      // A "." component after a separator does not count.
      if (s.size() >= 2 && s.back() == '.' && sep(s[s.size() - 2])) {
        s.remove_suffix(1);
        continue;
      }
      return s;
    }
  };
  bool rooted = !p.empty() && sep(p.front());
  std::string_view s = trim_right(p);
  if (s.empty()) return std::nullopt;  // "" or a root alone
  size_t last = s.find_last_of("/\\");
  if (last == std::string_view::npos) return std::string();
  std::string_view parent = trim_right(s.substr(0, last + 1));
  if (parent.empty() && rooted) return std::string(1, p.front());
  return std::string(parent);
}

}  // namespace

Result<WebDavClient> build_webdav_client(WebDavTarget target, bool allow_invalid_certs) {
  return build_webdav_client(std::move(target), allow_invalid_certs, std::chrono::seconds(30));
}

Result<WebDavClient> build_webdav_client(WebDavTarget target, bool allow_invalid_certs,
                                         std::chrono::milliseconds timeout) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return fail(kBuilderError);
  auto impl = std::make_unique<WebDavClient::Impl>();
  impl->curl = curl_easy_init();
  if (!impl->curl) return fail(kBuilderError);
  impl->timeout_ms = static_cast<long>(timeout.count());
  impl->target = std::move(target);
  CURL* c = impl->curl;
  bool ok = curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, impl->timeout_ms) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L) == CURLE_OK &&
            // A proxy's answer to CONNECT is not the server's answer: keep it
            // out of the header callback that tells a missing answer apart.
            curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, allow_invalid_certs ? 0L : 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, allow_invalid_certs ? 0L : 2L) == CURLE_OK;
  if (!ok) return fail(kBuilderError);
  return WebDavClient(std::move(impl));
}

std::string make_base_url(const std::string& url) {
  if (url.compare(0, 4, "http") == 0) return url;
  return "https://" + url;
}

WebDavTarget webdav_target(const std::string& url, std::string user, std::string password) {
  return WebDavTarget{make_base_url(url), std::move(user), std::move(password)};
}

std::string join_url(std::string_view base, std::string_view remote_path) {
  if (is_full_url(remote_path)) return std::string(remote_path);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!remote_path.empty() && remote_path.front() == '/') remote_path.remove_prefix(1);
  std::string out(base);
  out += '/';
  out += remote_path;
  return out;
}

std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

Result<std::vector<WebDavEntry>> propfind_list(WebDavClient& client, const std::string& remote_path) {
  const std::string& base = client.target().base_url;
  const std::string target = join_url(base, remote_path);
  auto r = send(client, {"PROPFIND", target, "1", nullptr, kListingLimit});
  if (!r) return fail("PROPFIND failed: " + r.error());
  if (!r->body_complete) return fail(body_error(*r, kListingLimit));
  if (!success(r->status)) return fail(status_text(r->status));
  PropfindDocument doc = read_propfind(utf8_lossy(r->body));
  if (!doc.complete) return fail("read response: not a complete WebDAV multistatus document");
  std::vector<WebDavEntry> entries = std::move(doc.entries);
  drop_listed_dir_entry(entries, strip_trailing_slashes(target));

  // Hrefs are references against the URL that answered (the request URL,
  // or where the server redirected it on its own origin). Entries elsewhere
  // are skipped; the rest are given as locations below the base URL so
  // that join_url reaches them whatever path the base URL has.
  auto request_url = parse_url(r->answered_url);
  auto base_url = parse_url(base);
  std::vector<std::string> listed = decoded_segments(request_url->path);
  std::vector<WebDavEntry> kept;
  std::optional<std::string> foreign;  // the origin of a skipped entry
  for (WebDavEntry& e : entries) {
    auto href = parse_url(e.path, &*request_url);
    if (!href) continue;
    if (!same_origin(*href, *base_url)) {
      if (!foreign) foreign = href->origin();
      continue;
    }
    if (decoded_segments(href->path) == listed && !href->query) continue;  // the listed collection itself
    auto rest = below_base(*href, *base_url);
    e.path = rest ? *rest : href->request_form();
    kept.push_back(std::move(e));
  }
  // A server that names every entry on another server (a proxy in front of
  // it, say) has not listed this folder: an empty listing would read as
  // every file deleted.
  if (kept.empty() && foreign)
    return fail("read response: every entry of the listing is on another server (" + *foreign + ")");
  if (kept.size() > 1) std::stable_sort(kept.begin(), kept.end(), compare_webdav_entries);
  return kept;
}

Result<std::string> get_remote_text(WebDavClient& client, const std::string& remote_path) {
  auto bytes = get_remote_bytes(client, remote_path);
  if (!bytes) return bytes;
  return utf8_lossy(*bytes);
}

Result<std::string> get_remote_bytes(WebDavClient& client, const std::string& remote_path) {
  const std::string& base = client.target().base_url;
  auto r = send(client, {"GET", join_url(base, remote_path), nullptr, nullptr, kFileLimit});
  if (!r) return fail("GET failed: " + r.error());
  if (!r->body_complete) return fail(body_error(*r, kFileLimit));
  if (!success(r->status)) return fail(status_text(r->status) + ": " + utf8_lossy(r->body));
  return std::move(r->body);
}

Status put_with_parents(WebDavClient& client, const std::string& remote_path, const std::string& content) {
  auto r = put_with_parents(client, remote_path, content, PutCondition{});
  if (!r) return r.failure();
  if (r->precondition_failed) return fail(r->refusal);
  return Done{};
}

Result<PutAnswer> put_with_parents(WebDavClient& client, const std::string& remote_path, const std::string& content,
                                   const PutCondition& condition) {
  const std::string& base = client.target().base_url;
  std::string prefix = strip_trailing_slashes(base);
  std::vector<std::string> chain_segments;
  if (!is_full_url(remote_path)) {
    auto parent = parent_folder(remote_path);
    if (parent && !parent->empty() && *parent != ".") {
      std::replace(parent->begin(), parent->end(), '\\', '/');
      chain_segments = path_segments(*parent);
    }
  } else if (auto file = parse_url(remote_path), base_url = parse_url(base);
             file && base_url && same_origin(*file, *base_url)) {
    // A full URL on the server: its ancestors below the base URL.
    if (auto rest = below_base(*file, *base_url)) {
      std::string path = rest->substr(0, rest->find('?'));
      if (auto parent = parent_folder(path); parent && !parent->empty()) chain_segments = path_segments(*parent);
    }
  }
  std::string chain;
  for (const std::string& segment : chain_segments) {
    chain += "/" + segment;
    (void)send(client, {"MKCOL", prefix + chain});  // outcome ignored by design
  }
  auto r = send(client, {"PUT", join_url(base, remote_path), nullptr, &content, kErrorBodyLimit, &condition});
  if (!r) return fail("PUT failed: " + r.error());
  PutAnswer answer;
  if (success(r->status)) {
    answer.etag = std::move(r->etag);
    return answer;
  }
  std::string text = status_text(r->status) + ": " + (r->body_complete ? utf8_lossy(r->body) : std::string());
  if (r->status != 412) return fail(text);
  answer.precondition_failed = true;
  answer.refusal = std::move(text);
  return answer;
}

Result<std::optional<RemoteStat>> propfind_stat(WebDavClient& client, const std::string& remote_path) {
  const std::string& base = client.target().base_url;
  auto r = send(client, {"PROPFIND", join_url(base, remote_path), "0", nullptr, kListingLimit});
  if (!r) return fail("PROPFIND failed: " + r.error());
  if (!success(r->status)) return std::optional<RemoteStat>();
  if (!r->body_complete) return fail(body_error(*r, kListingLimit));
  for (const WebDavEntry& e : parse_propfind(utf8_lossy(r->body))) {
    if (e.mtime_ms || e.etag) return std::optional<RemoteStat>(RemoteStat{e.etag, e.mtime_ms, e.size});
  }
  return std::optional<RemoteStat>();
}

Status mkcol_remote(WebDavClient& client, const std::string& remote_path) {
  const std::string& base = client.target().base_url;
  auto r = send(client, {"MKCOL", strip_trailing_slashes(base) + remote_path});
  if (!r) return fail("MKCOL failed: " + r.error());
  return Done{};
}

Status delete_remote(WebDavClient& client, const std::string& remote_path) {
  const std::string& base = client.target().base_url;
  auto r = send(client, {"DELETE", join_url(base, remote_path)});
  if (!r) return fail("DELETE failed: " + r.error());
  if (success(r->status)) return Done{};
  return fail(status_text(r->status) + ": " + (r->body_complete ? utf8_lossy(r->body) : std::string()));
}

}  // namespace orv
