// A relay on loopback in front of a real WebDAV server: it passes every
// request on and its answer back, and lets a test act at an exact moment of
// a client's work: before a request reaches the server, or once the server
// has answered it and before the client has the answer. The client waits
// meanwhile, so whatever the hook does (another client's write, say) lands
// exactly there.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fault_server.h"

namespace orv::test {

// One plain HTTP/1.1 request with Basic authentication (for another
// client's requests in tests: LOCK, UNLOCK, a write around the relay).
struct RawAnswer {
  long status = 0;  // 0: no answer
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;  // "" when absent
};
RawAnswer raw_request(const std::string& method, const std::string& url, const std::string& user,
                      const std::string& password, const std::vector<std::string>& headers = {},
                      const std::string& body = "");

class DavRelay {
 public:
  // Called with each request; `after` also with the server's answer status.
  using Before = std::function<void(const HttpRequest&)>;
  using After = std::function<void(const HttpRequest&, long status)>;

  // `upstream` is the server's origin ("http://127.0.0.1:PORT").
  explicit DavRelay(std::string upstream);
  ~DavRelay();
  DavRelay(const DavRelay&) = delete;
  DavRelay& operator=(const DavRelay&) = delete;

  // "http://127.0.0.1:PORT" of the relay itself.
  std::string origin() const { return server_->origin(); }
  void before(Before hook);
  void after(After hook);
  // Every request passed on so far.
  std::vector<HttpRequest> requests() const { return server_->requests(); }

 private:
  FaultReply forward(const HttpRequest& request);

  std::string upstream_;
  mutable std::mutex mutex_;
  Before before_;
  After after_;
  std::unique_ptr<FaultServer> server_;
};

}  // namespace orv::test
