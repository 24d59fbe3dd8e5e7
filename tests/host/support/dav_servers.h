// Real WebDAV servers for tests (rclone, Apache, nginx, lighttpd), each a
// foreground child process on a free loopback port with its own temporary
// folder, stopped by its PID when the object goes away. Start failures
// throw std::runtime_error carrying the server's log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

enum class DavKind { rclone, apache, nginx, lighttpd };
const char* dav_kind_name(DavKind kind);

struct DavServerOptions {
  std::string user = "orv";
  std::string password = "s3cret pass";
  // Where the WebDAV tree is mounted on the server: "/" or, e.g., "/dav/".
  std::string mount = "/";
  // HTTPS with a self-signed certificate for 127.0.0.1 (rclone only).
  bool https = false;
};

// A child process started from an argument list, output to a log file.
// Stops it by its PID (SIGTERM, then SIGKILL of its process group).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& log_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end (bounded); returns its exit code, -1 on failure.
int run_program(const std::vector<std::string>& argv, const std::string& log_path,
                std::chrono::seconds limit = std::chrono::seconds(30));

// A fresh temporary folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class DavServer {
 public:
  // Starts the server and waits (bounded) until it answers HTTP.
  static std::unique_ptr<DavServer> start(DavKind kind, DavServerOptions options = {});
  ~DavServer();

  DavKind kind() const { return kind_; }
  // "http://127.0.0.1:PORT" (or https).
  const std::string& origin() const { return origin_; }
  // The WebDAV URL: origin + mount, e.g. "http://127.0.0.1:PORT/dav/".
  std::string url() const { return origin_ + options_.mount; }
  int port() const { return port_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const std::string& mount() const { return options_.mount; }
  // The folder on disk that holds the tree at the mount point.
  const std::string& data_dir() const { return data_dir_; }
  // The self-signed certificate (PEM) when https.
  const std::string& cert_path() const { return cert_path_; }
  // The server's output so far.
  std::string log() const;

  // Writes a file into the tree directly on disk (parents created, owner
  // set for the server). rclone caches listings: prefer WebDAV for it.
  void put_file(const std::string& relative_path, const std::string& content) const;
  // Reads a file of the tree from disk; throws when it is missing.
  std::string read_file(const std::string& relative_path) const;
  bool exists(const std::string& relative_path) const;

 private:
  DavServer(DavKind kind, DavServerOptions options);
  void launch();
  bool wait_ready(std::chrono::milliseconds limit);

  DavKind kind_;
  DavServerOptions options_;
  std::unique_ptr<TempDir> dir_;
  std::string data_dir_;
  std::string cert_path_;
  std::string log_path_;
  std::string origin_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A free TCP port on 127.0.0.1 (bound and released).
int free_loopback_port();

// The PEM certificate and key of a self-signed certificate for 127.0.0.1,
// written into dir as cert.pem and key.pem.
void make_self_signed_cert(const std::string& dir);

}  // namespace orv::test
