/*
 * Starts real WebDAV servers as foreground child processes for tests and gives access to their
 * files on disk. DavServer::start builds the server, then up to three times makes a fresh TempDir,
 * has launch pick a free port, write the config and spawn a ChildProcess, and has wait_ready poll
 * the port until the server answers. When run as root, the servers' workers run as www-data, and
 * chown_tree hands them the folders they write. Each child gets its own process group, so a kill
 * of the group reaches its workers too.
 */
#include "support/dav_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// A missing or unreadable file gives an empty string rather than an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates any old content; a failed open or write throws.
void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The account the forked servers run their workers as when we are root.
struct ServiceUser {
  bool active = false;
  uid_t uid = 0;
  gid_t gid = 0;
};
// When not root, or with no www-data account, the result stays inactive and the servers run as the
// current user.
ServiceUser service_user() {
  ServiceUser u;
  if (geteuid() != 0) return u;
  if (passwd* p = getpwnam("www-data")) {
    u.active = true;
    u.uid = p->pw_uid;
    u.gid = p->pw_gid;
  }
  return u;
}

// lchown changes links themselves, not their targets; nothing happens unless service_user is
// active, and every entry below a directory is changed too.
void chown_tree(const std::string& path) {
  ServiceUser u = service_user();
  if (!u.active) return;
  if (lchown(path.c_str(), u.uid, u.gid) != 0) throw std::runtime_error("chown " + path);
  if (fs::is_directory(path)) {
    for (auto& e : fs::recursive_directory_iterator(path)) {
      if (lchown(e.path().c_str(), u.uid, u.gid) != 0) throw std::runtime_error("chown " + e.path().string());
    }
  }
}

// The pointers point into argv's strings, so argv must outlive the result; the trailing null ends
// the list for execvp.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log_path) {
  if (argv.empty()) throw std::runtime_error("spawn: no program");
  std::vector<char*> args = c_argv(argv);
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("cannot open log " + log_path);
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    // Both child and parent set the group, so it exists whichever runs first; stop and run_program
    // kill it as -pid.
    setpgid(0, 0);
    dup2(null_in, 0);
    dup2(log, 1);
    dup2(log, 2);
    // Inherited descriptors from 3 up are closed, so the server holds none of the test's sockets
    // or files.
    close_range(3, ~0U, 0);
    // SIGPIPE goes back to its default in case the test process ignores it, since ignored signals
    // survive exec.
    signal(SIGPIPE, SIG_DFL);
    execvp(args[0], args.data());
    _exit(127);
  }
  ::close(log);
  ::close(null_in);
  if (pid < 0) throw std::runtime_error("fork failed");
  setpgid(pid, pid);
  return pid;
}

bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int* status) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    // ECHILD means no such child is left, as when it was already reaped, which also counts as
    // ended.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// A TCP connection to 127.0.0.1:port, or -1 when none is accepted.
int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends a plain HTTP request and reports whether any HTTP answer came back.
bool answers_http(int port) {
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  bool ok = false;
  std::string req = "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
    pollfd p{fd, POLLIN, 0};
    char buf[16] = {};
    // Any status counts, so "HTTP/1.1 401" for the missing login still means ready; only the first
    // 8 bytes are read, within 2 seconds.
    if (poll(&p, 1, 2000) == 1 && recv(fd, buf, 8, 0) > 0) ok = std::strncmp(buf, "HTTP/1.", 7) == 0;
  }
  ::close(fd);
  return ok;
}

// For HTTPS a plain request gets no HTTP reply, so an accepted connection is taken as ready.
bool accepts_tcp(int port) {
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

const char* first_existing(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (fs::exists(p)) return p;
  // With none present the first path is used, so the server's error names it.
  return *paths.begin();
}

}  // namespace

const char* dav_kind_name(DavKind kind) {
  switch (kind) {
    case DavKind::rclone: return "rclone";
    case DavKind::apache: return "apache";
    case DavKind::nginx: return "nginx";
    case DavKind::lighttpd: return "lighttpd";
  }
  return "?";
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_path)
    : pid_(spawn(argv, log_path)) {}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  // Once reaped, pid_ becomes -1, so a later stop sends no signal to a PID that may be reused.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  int status = 0;
  // SIGTERM goes to the main process only; if it has not exited after 5 seconds the whole group is
  // killed, workers included, and waited another 5.
  kill(pid_, SIGTERM);
  if (!wait_exit(pid_, 5000ms, &status)) {
    kill(-pid_, SIGKILL);
    wait_exit(pid_, 5000ms, &status);
  }
  pid_ = -1;
}

int run_program(const std::vector<std::string>& argv, const std::string& log_path, std::chrono::seconds limit) {
  pid_t pid = spawn(argv, log_path);
  int status = 0;
  if (!wait_exit(pid, limit, &status)) {
    kill(-pid, SIGKILL);
    wait_exit(pid, 5000ms, &status);
    return -1;
  }
  // A program killed by a signal also yields -1, as a timeout does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "orv-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  chmod(path_.c_str(), 0755);  // servers' workers must reach their files
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the kernel choose; getsockname reads the chosen port back, and closing releases it
  // for the server to bind.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

void make_self_signed_cert(const std::string& dir) {
  int rc = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                       dir + "/openssl.log");
  if (rc != 0) throw std::runtime_error("openssl failed: " + slurp(dir + "/openssl.log"));
}

DavServer::DavServer(DavKind kind, DavServerOptions options) : kind_(kind), options_(std::move(options)) {
  // Mounts get a leading and a trailing slash: "dav" becomes "/dav/", and "" becomes "/".
  if (options_.mount.empty() || options_.mount.front() != '/') options_.mount = "/" + options_.mount;
  if (options_.mount.back() != '/') options_.mount += "/";
}

// The child stops before dir_ removes the folder it works in.
DavServer::~DavServer() { process_.reset(); }

std::unique_ptr<DavServer> DavServer::start(DavKind kind, DavServerOptions options) {
  if (options.https && kind != DavKind::rclone) throw std::runtime_error("https test servers are rclone only");
  std::unique_ptr<DavServer> s(new DavServer(kind, std::move(options)));
  std::string last_log;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Resetting the old process first stops a failed server before assigning a new TempDir removes
    // its folder.
    s->process_.reset();
    s->dir_ = std::make_unique<TempDir>();
    s->launch();
    // Each attempt has a new folder and a new port from launch; the log of the last failure goes
    // into the exception.
    if (s->wait_ready(20s)) return s;
    last_log = s->log();
  }
  throw std::runtime_error(std::string(dav_kind_name(kind)) + " did not start:\n" + last_log);
}

void DavServer::launch() {
  const std::string dir = dir_->path();
  port_ = free_loopback_port();
  origin_ = std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  log_path_ = dir + "/server.log";
  const std::string www = dir + "/www";
  fs::create_directories(www);
  // rclone serves www itself at the mount through --baseurl, while the others serve www as
  // document root, so mount "/dav/" puts their tree in www/dav.
  data_dir_ = kind_ == DavKind::rclone ? www : www + options_.mount.substr(0, options_.mount.size() - 1);
  fs::create_directories(data_dir_);

  std::vector<std::string> argv;
  if (kind_ == DavKind::rclone) {
    // An empty config file keeps rclone from reading any config of the user's.
    spit(dir + "/rclone.conf", "");
    argv = {"rclone", "serve", "webdav", www, "--config", dir + "/rclone.conf", "--cache-dir", dir + "/cache",
            "--addr", "127.0.0.1:" + std::to_string(port_), "--user", options_.user, "--pass", options_.password};
    if (options_.mount != "/") argv.insert(argv.end(), {"--baseurl", options_.mount});
    if (options_.https) {
      make_self_signed_cert(dir);
      cert_path_ = dir + "/cert.pem";
      argv.insert(argv.end(), {"--cert", dir + "/cert.pem", "--key", dir + "/key.pem"});
    }
  } else {
    // -c creates the file and -b takes the password from the argument list.
    if (run_program({"htpasswd", "-b", "-c", dir + "/htpasswd", options_.user, options_.password},
                    dir + "/htpasswd.log") != 0)
      throw std::runtime_error("htpasswd failed: " + slurp(dir + "/htpasswd.log"));
    // Readable by all, so workers running as www-data can check logins.
    chmod((dir + "/htpasswd").c_str(), 0644);
    const bool as_service = service_user().active;
    if (kind_ == DavKind::apache) {
      fs::create_directories(dir + "/run");
      fs::create_directories(dir + "/davlock");
      chown_tree(dir + "/davlock");
      const std::string mods = "/usr/lib/apache2/modules/";
      std::string conf;
      // Every path Apache writes points into the temporary folder, so several servers can run side
      // by side.
      conf += "ServerRoot \"" + dir + "\"\n";
      conf += "Listen 127.0.0.1:" + std::to_string(port_) + "\n";
      conf += "ServerName 127.0.0.1\n";
      conf += "PidFile \"" + dir + "/run/apache.pid\"\n";
      conf += "DefaultRuntimeDir \"" + dir + "/run\"\n";
      conf += "Mutex file:" + dir + "/run default\n";
      conf += "ErrorLog \"" + dir + "/apache-error.log\"\n";
      conf += "LogLevel warn\n";
      for (const char* m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav",
                            "dav_fs"})
        conf += std::string("LoadModule ") + m + "_module " + mods + "mod_" + m + ".so\n";
      if (as_service) conf += "User www-data\nGroup www-data\n";
      conf += "StartServers 1\nServerLimit 2\nThreadsPerChild 8\nMaxRequestWorkers 16\n";
      conf += "MinSpareThreads 1\nMaxSpareThreads 16\n";
      // mod_dav needs a writable lock database; its folder was handed to the service account
      // above.
      conf += "DavLockDB \"" + dir + "/davlock/lockdb\"\n";
      conf += "DocumentRoot \"" + www + "\"\n";
      // DAV and the Basic login apply only to the data folder at the mount.
      conf += "<Directory \"" + data_dir_ + "\">\n  DAV On\n  AuthType Basic\n  AuthName \"orv\"\n";
      conf += "  AuthUserFile \"" + dir + "/htpasswd\"\n  Require valid-user\n</Directory>\n";
      spit(dir + "/apache.conf", conf);
      argv = {"apache2", "-f", dir + "/apache.conf", "-DFOREGROUND"};
    } else if (kind_ == DavKind::lighttpd) {
      fs::create_directories(dir + "/lighttpd-db");
      fs::create_directories(dir + "/lighttpd-tmp");
      chown_tree(dir + "/lighttpd-db");
      chown_tree(dir + "/lighttpd-tmp");
      std::string dav;
      dav += "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n";
      dav += "webdav.sqlite-db-name = \"" + dir + "/lighttpd-db/webdav.db\"\n";
      dav += "auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"orv\", \"require\" => \"valid-user\"))\n";
      std::string conf;
      conf += "server.document-root = \"" + www + "\"\n";
      conf += "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port_) + "\n";
      conf += "server.upload-dirs = (\"" + dir + "/lighttpd-tmp\")\n";
      if (as_service) conf += "server.username = \"www-data\"\nserver.groupname = \"www-data\"\n";
      conf += "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\")\n";
      conf += "auth.backend = \"htpasswd\"\nauth.backend.htpasswd.userfile = \"" + dir + "/htpasswd\"\n";
      if (options_.mount == "/") {
        conf += dav;
      } else {
        const std::string prefix = options_.mount.substr(0, options_.mount.size() - 1);
        // For mount "/dav/" the pattern with ($|/) matches "/dav" and "/dav/a" but not "/davx".
        conf += "$HTTP[\"url\"] =~ \"^" + prefix + "($|/)\" {\n" + dav + "}\n";
      }
      spit(dir + "/lighttpd.conf", conf);
      argv = {"lighttpd", "-D", "-f", dir + "/lighttpd.conf"};
    } else {
      fs::create_directories(dir + "/nginx-tmp");
      chown_tree(dir + "/nginx-tmp");
      std::string conf;
      conf += "daemon off;\nworker_processes 1;\n";
      if (as_service) conf += "user www-data;\n";
      conf += "pid " + dir + "/nginx.pid;\n";
      conf += "error_log " + dir + "/nginx-error.log warn;\n";
      // The module path differs between installations; the first one that exists is loaded.
      conf += std::string("load_module ") +
              first_existing({"/usr/lib/nginx/modules/ngx_http_dav_ext_module.so",
                              "/usr/share/nginx/modules/ngx_http_dav_ext_module.so"}) +
              ";\n";
      conf += "events { worker_connections 64; }\n";
      // dav_ext_lock_zone keeps LOCK state in 1 MB of shared memory named orv, used by
      // dav_ext_lock below.
      conf += "http {\n  access_log off;\n  dav_ext_lock_zone zone=orv:1m;\n";
      conf += "  client_body_temp_path " + dir + "/nginx-tmp/body;\n";
      conf += "  proxy_temp_path " + dir + "/nginx-tmp/proxy;\n";
      conf += "  fastcgi_temp_path " + dir + "/nginx-tmp/fastcgi;\n";
      conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n";
      conf += "    root " + www + ";\n";
      conf += "    location " + options_.mount + " {\n";
      conf += "      dav_methods PUT DELETE MKCOL COPY MOVE;\n      dav_ext_methods PROPFIND OPTIONS LOCK UNLOCK;\n";
      conf += "      dav_ext_lock zone=orv;\n";
      // create_full_put_path lets a PUT create missing parent folders.
      conf += "      create_full_put_path on;\n      dav_access user:rw group:rw all:r;\n";
      // client_max_body_size 0 lifts the upload size limit.
      conf += "      client_max_body_size 0;\n      auth_basic \"orv\";\n";
      conf += "      auth_basic_user_file " + dir + "/htpasswd;\n    }\n  }\n}\n";
      spit(dir + "/nginx.conf", conf);
      // -p sets the prefix for relative paths and -e the error log used before the config is read.
      argv = {"nginx", "-c", dir + "/nginx.conf", "-p", dir, "-e", dir + "/nginx-error.log"};
    }
    // The tree goes to the service account so workers can write it; rclone runs as the test user
    // and keeps it.
    chown_tree(www);
  }
  process_ = std::make_unique<ChildProcess>(argv, log_path_);
}

bool DavServer::wait_ready(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // A server that exited fails at once, so start retries without waiting out the limit;
    // otherwise the port is polled every 50 ms.
    if (!process_->running()) return false;
    if (options_.https ? accepts_tcp(port_) : answers_http(port_)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string DavServer::log() const {
  if (!dir_) return "";
  std::string out = slurp(log_path_);
  // Apache and nginx write errors to their own files, appended after the process output.
  for (const char* f : {"/apache-error.log", "/nginx-error.log"})
    if (fs::exists(dir_->path() + f)) out += slurp(dir_->path() + f);
  return out;
}

void DavServer::put_file(const std::string& relative_path, const std::string& content) const {
  // relative_path drops a root, so "/a/b.txt" lands at data_dir/a/b.txt rather than at /a/b.txt.
  fs::path p = fs::path(data_dir_) / fs::path(relative_path).relative_path();
  fs::create_directories(p.parent_path());
  spit(p.string(), content);
  // The whole tree is handed over again, covering any parents just created.
  if (kind_ != DavKind::rclone) chown_tree(data_dir_);
}

std::string DavServer::read_file(const std::string& relative_path) const {
  fs::path p = fs::path(data_dir_) / fs::path(relative_path).relative_path();
  if (!fs::is_regular_file(p)) throw std::runtime_error("no file " + p.string());
  return slurp(p.string());
}

bool DavServer::exists(const std::string& relative_path) const {
  return fs::exists(fs::path(data_dir_) / fs::path(relative_path).relative_path());
}

}  // namespace orv::test
