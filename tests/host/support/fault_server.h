// A small HTTP/1.1 server of our own on loopback whose answers a test
// scripts request by request, including faults real servers rarely show:
// stalls before the head or inside the body, connection resets, cut bodies.
// It records every request it reads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orv::test {

struct HttpRequest {
  std::string method;
  std::string target;  // as on the request line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // serial number of the connection it came on

  // The value of a header (name compared without letter case); "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct FaultReply {
  enum class Fault {
    none,
    stall_before_head,    // wait `stall`, then answer normally
    stall_in_body,        // send the head and half the body, wait `stall`, send the rest
    reset_before_head,    // close the connection with a reset, no answer
    close_before_head,    // close the connection cleanly, no answer
    cut_body,             // announce more body than is sent, then close
    endless_body,         // send the head, then `body` over and over until the client goes
                          // (without a length unless the headers give one)
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Fault fault = Fault::none;
  std::chrono::milliseconds stall{0};
};

// A 207 answer with an XML body.
FaultReply multistatus_reply(std::string xml);
// An answer with a plain-text body.
FaultReply text_reply(int status, std::string body);
// A redirect to `location`.
FaultReply redirect_reply(int status, std::string location);
// A multistatus body whose one response holds `depth` nested elements.
std::string nested_multistatus(int depth);

class FaultServer {
 public:
  using Handler = std::function<FaultReply(const HttpRequest&)>;
  explicit FaultServer(Handler handler);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;
  std::vector<HttpRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd, int serial);
  // Waits up to `d` or until the server stops; false when stopping.
  bool pause(std::chrono::milliseconds d);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<HttpRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace orv::test
