/*
 * Passes each request a loopback FaultServer receives on to the upstream WebDAV origin through
 * libcurl, and turns curl's answer into a FaultReply. perform is the single curl call. raw_request
 * uses it with a Basic login, and DavRelay::forward uses it with the client's copied headers.
 * on_body and on_header fill a RawAnswer as curl reads, and the hooks are set under a mutex and
 * copied out of it before each forward runs them.
 */
#include "support/dav_relay.h"

#include <curl/curl.h>
#include <strings.h>


namespace orv::test {
namespace {

// Returning the full size tells curl every byte was taken; any other count aborts the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<RawAnswer*>(user)->body.append(data, size * n);
  return size * n;
}

// Called once per header line, the status line and the closing blank line included; the blank line
// has no colon and is dropped, and "Dav:  1,2" gives ("Dav", "1,2").
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* a = static_cast<RawAnswer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    a->headers.clear();  // a new head (after 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    a->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

// The request's own headers that the relay sets itself or must not pass on.
bool hop_header(const std::string& name) {
  for (const char* h : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Expect"})
    if (strcasecmp(name.c_str(), h) == 0) return true;
  return false;
}

// Only raw_request passes a login; forward passes none, so the client's own Authorization header
// goes on among the copied headers.
struct Credentials {
  std::string user, password;
};

RawAnswer perform(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                  const std::string& body, bool has_body, const Credentials* login = nullptr) {
  RawAnswer a;
  CURL* c = curl_easy_init();
  if (!c) return a;
  if (login) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, login->user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, login->password.c_str());
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // A header with nothing after the colon makes curl send none of its own: no Expect: 100-continue
  // wait before a body, and no form Content-Type added for POSTFIELDS.
  list = curl_slist_append(list, "Expect:");
  list = curl_slist_append(list, "Content-Type:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // An explicit size sends binary bodies whole and lets a zero size still send an empty body.
  if (has_body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a);
  // A refused or timed-out transfer leaves status at 0.
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return a;
}

}  // namespace

std::string RawAnswer::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

RawAnswer raw_request(const std::string& method, const std::string& url, const std::string& user,
                      const std::string& password, const std::vector<std::string>& headers, const std::string& body) {
  Credentials login{user, password};
  // PUT always counts as having a body, so an empty file goes out with zero length.
  return perform(method, url, headers, body, !body.empty() || method == "PUT", &login);
}

DavRelay::DavRelay(std::string upstream) : upstream_(std::move(upstream)) {
  server_ = std::make_unique<FaultServer>([this](const HttpRequest& r) { return forward(r); });
}

DavRelay::~DavRelay() { server_.reset(); }

void DavRelay::before(Before hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  before_ = std::move(hook);
}

void DavRelay::after(After hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  after_ = std::move(hook);
}

FaultReply DavRelay::forward(const HttpRequest& request) {
  // Hooks are copied under the lock and run outside it, so a slow hook does not hold the lock and
  // a hook may call before or after without deadlock.
  Before before;
  After after;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    before = before_;
    after = after_;
  }
  if (before) before(request);
  std::vector<std::string> headers;
  for (const auto& [k, v] : request.headers)
    if (!hop_header(k)) headers.push_back(k + ": " + v);
  bool has_body = !request.body.empty() || request.has_header("Content-Length");
  RawAnswer a = perform(request.method, upstream_ + request.target, headers, request.body, has_body);
  if (after) after(request, a.status);
  FaultReply reply;
  // No upstream answer becomes a dropped connection for the client, not an invented status.
  if (a.status == 0) {
    reply.fault = FaultReply::Fault::close_before_head;
    return reply;
  }
  reply.status = static_cast<int>(a.status);
  for (const auto& [k, v] : a.headers)
    if (!hop_header(k)) reply.headers.emplace_back(k, v);
  reply.body = std::move(a.body);
  return reply;
}

}  // namespace orv::test
