/*
 * Runs a scripted HTTP/1.1 responder on loopback for tests. The constructor binds a kernel-chosen
 * port and starts an acceptor thread, and the acceptor starts one worker thread per connection,
 * each running serve. serve reads each request head and body (Content-Length or chunked) from a
 * per-connection buffer, records the request, asks the handler for a FaultReply and writes it out
 * with the chosen fault applied. requests_, open_fds_ and workers_ are guarded by mutex_. stop_,
 * the wake pipe and cv_ let the destructor end accept_loop, cut short pauses and unblock sockets
 * before it joins every thread.
 */
#include "support/fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace orv::test {
namespace {

// send may write fewer bytes than asked, so this loops until all are out. MSG_NOSIGNAL makes a
// vanished peer return an error instead of raising SIGPIPE, so a client hanging up mid-reply just
// yields false.
bool send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Gives the reason phrase for the status line. A code not listed, such as 418, gets the generic
// "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127, such as UTF-8 text.
// Only ASCII letters change.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// When a header repeats, the first one in arrival order wins.
std::string HttpRequest::header(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

// Tells a header that is present with an empty value apart from one that is absent, which header()
// cannot do.
bool HttpRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

FaultReply multistatus_reply(std::string xml) {
  FaultReply r;
  r.status = 207;
  r.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
  r.body = std::move(xml);
  return r;
}

FaultReply text_reply(int status, std::string body) {
  FaultReply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(body);
  return r;
}

// Builds on text_reply, so the redirect carries the short plain body "moved" and its Content-Type,
// with Location added after them.
FaultReply redirect_reply(int status, std::string location) {
  FaultReply r = text_reply(status, "moved");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// For depth 2 the response holds "<D:x><D:x></D:x></D:x>" after its href. Depth 0 leaves a
// response with only the href.
std::string nested_multistatus(int depth) {
  std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a.txt</D:href>";
  body.reserve(body.size() + static_cast<size_t>(depth) * 9 + 64);
  for (int i = 0; i < depth; ++i) body += "<D:x>";
  for (int i = 0; i < depth; ++i) body += "</D:x>";
  return body + "</D:response></D:multistatus>";
}

// The pipe is created first so the acceptor can always poll its read end.
FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The value-initialised sin_port is 0, so bind lets the kernel pick a free port, and getsockname
  // writes the chosen port back into a.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("fault server: cannot listen");
  port_ = ntohs(a.sin_port);
  // The thread starts last, after every field accept_loop reads has been set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. stop_ is set and open sockets are shut down under the lock, so workers
// blocked in recv or send return. notify_all ends any pause. The pipe byte wakes the poll in
// accept_loop. The acceptor is joined before the workers because it may still append to workers_.
FaultServer::~FaultServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  char b = 1;
  (void)!write(wake_[1], &b, 1);
  acceptor_.join();
  for (auto& t : workers_) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string FaultServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Returns a copy taken under the lock, so a test can read it while workers keep appending.
std::vector<HttpRequest> FaultServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// wait_for with a predicate returns true once stop_ is set. Negating it makes true mean the whole
// wait elapsed. stop_ is set under mutex_, so a notify cannot slip in between the check and the
// wait.
bool FaultServer::pause(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !cv_.wait_for(lock, d, [this] { return stop_.load(); });
}

void FaultServer::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // With timeout -1, poll blocks until a connection or the wake byte arrives. A failed poll,
    // such as one interrupted by a signal, is just retried.
    if (poll(p, 2, -1) < 0) continue;
    if (stop_ || (p[1].revents & POLLIN)) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // stop_ is checked again under the lock. The destructor shuts down only fds already in
    // open_fds_, so a socket accepted after that point would otherwise get a worker that is never
    // woken.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    // Serials start at 1. Tests compare HttpRequest::connection to tell whether two requests
    // shared one keep-alive connection.
    int serial = ++connections_;
    workers_.emplace_back([this, fd, serial] { serve(fd, serial); });
  }
}

// Handles successive requests on one keep-alive connection. buf carries any bytes read past one
// request over into the next. Every exit goes through finish, which drops fd from open_fds_ before
// closing it, so the destructor never shuts down a number the system may have reused.
void FaultServer::serve(int fd, int serial) {
  std::string buf;
  auto read_more = [&]() {
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  };
  auto finish = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  };
  while (!stop_) {
    size_t end;
    // The head ends at the first blank line. End of stream or a read error before that closes the
    // connection.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
      if (!read_more()) return finish();
    HttpRequest req;
    req.connection = serial;
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);
    size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    // The method is everything before the first space and the target lies between the first and
    // last spaces. "GET /a b HTTP/1.1" gives target "/a b". A line with one space or none is
    // dropped.
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return finish();
    req.method = line.substr(0, s1);
    req.target = line.substr(s1 + 1, s2 - s1 - 1);
    // When the head is only the request line, pos starts at head.size() and no headers are parsed.
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string h = head.substr(pos, e - pos);
      size_t colon = h.find(':');
      if (colon != std::string::npos) {
        std::string v = h.substr(colon + 1);
        // Only leading blanks are trimmed. A line without a colon is skipped.
        v.erase(0, v.find_first_not_of(" \t"));
        req.headers.emplace_back(h.substr(0, colon), v);
      }
      pos = e + 2;
    }
    // The interim 100 goes out before the body is read, for clients that hold the body back until
    // they see it.
    if (lower(req.header("Expect")) == "100-continue") send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    if (lower(req.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
      for (;;) {
        size_t le;
        while ((le = buf.find("\r\n")) == std::string::npos)
          if (!read_more()) return finish();
        // The chunk size is hex, so "1a" means 26 bytes. The loop waits for the size line, the
        // data and its trailing CRLF. For "0\r\n\r\n", n is 0, the whole terminator is erased and
        // the loop ends.
        size_t n = std::stoul(buf.substr(0, le), nullptr, 16);
        while (buf.size() < le + 2 + n + 2)
          if (!read_more()) return finish();
        req.body += buf.substr(le + 2, n);
        buf.erase(0, le + 2 + n + 2);
        if (n == 0) break;
      }
    } else if (req.has_header("Content-Length")) {
      // With neither chunked encoding nor Content-Length, the body stays empty.
      size_t n = std::stoul(req.header("Content-Length"));
      while (buf.size() < n)
        if (!read_more()) return finish();
      req.body = buf.substr(0, n);
      buf.erase(0, n);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request is recorded before the handler runs, so it is visible even when the reply
      // drops the connection.
      requests_.push_back(req);
    }
    FaultReply r = handler_(req);
    using F = FaultReply::Fault;
    if (r.fault == F::reset_before_head) {
      // Linger on with a zero timeout makes close send a reset instead of a normal FIN.
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      return finish();
    }
    if (r.fault == F::close_before_head) return finish();
    // A stall that ends because the server is stopping closes the connection without an answer.
    if (r.fault == F::stall_before_head && !pause(r.stall)) return finish();
    bool head_request = req.method == "HEAD";
    // cut_body announces 100 bytes more than it sends. A 10-byte body goes out under
    // Content-Length 110, then the connection closes.
    size_t announced = r.body.size() + (r.fault == F::cut_body ? 100 : 0);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    bool has_length = false;
    for (auto& [k, v] : r.headers) {
      out += k + ": " + v + "\r\n";
      if (strcasecmp(k.c_str(), "Content-Length") == 0) has_length = true;
    }
    if (r.fault == F::endless_body) {
      // With no length, Connection: close tells the client the body runs until the connection
      // closes.
      if (!has_length) out += "Connection: close\r\n";
      out += "\r\n";
      // An empty body is replaced by 64 KiB of 'x'. send_all on an empty string returns true at
      // once, so the loop below would otherwise spin without sending anything.
      if (r.body.empty()) r.body = std::string(65536, 'x');
      if (!send_all(fd, out)) return finish();
      // Ends when a send fails because the client left, or when the server stops.
      while (!stop_ && send_all(fd, r.body)) {
      }
      return finish();
    }
    // A Content-Length given by the handler is kept as it is. A HEAD reply still announces the
    // size of the body it leaves out.
    if (!has_length) out += "Content-Length: " + std::to_string(announced) + "\r\n";
    out += "\r\n";
    // The head goes out with the first half of the body, then the rest follows after the pause. A
    // 5-byte body is sent as 2 bytes and then 3. continue keeps the connection open for the next
    // request.
    if (r.fault == F::stall_in_body && !head_request) {
      size_t half = r.body.size() / 2;
      if (!send_all(fd, out + r.body.substr(0, half)) || !pause(r.stall)) return finish();
      if (!send_all(fd, r.body.substr(half))) return finish();
      continue;
    }
    if (!head_request) out += r.body;
    if (!send_all(fd, out)) return finish();
    if (r.fault == F::cut_body) return finish();
  }
  // Reached when stop_ is seen between requests.
  finish();
}

}  // namespace orv::test
