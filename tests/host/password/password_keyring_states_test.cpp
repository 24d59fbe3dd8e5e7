// The password commands on a private session bus of the test's own: one
// with no Secret Service at all, and one whose keyring has no collection
// yet, so that a save shows a prompt (for a new keyring's password) nobody
// answers. Each case runs in a forked
// child (the bus connection is the process's own); every call must be
// handed to a worker and answered, with the cannot-be-reached text, within
// bounded time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/secret_store.h"
#include "test_host.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `argv` with stdout to a pipe (and `input` on stdin); its pid.
pid_t start(const std::vector<std::string>& argv, int& out, const std::string& input = {}) {
  int o[2], i[2];
  if (::pipe(o) != 0 || ::pipe(i) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the test's child
    ::dup2(o[1], 1);
    ::dup2(i[0], 0);
    ::close(o[0]);
    ::close(i[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(o[1]);
  ::close(i[0]);
  if (!input.empty()) (void)!::write(i[1], input.data(), input.size());
  ::close(i[1]);
  out = o[0];
  return pid;
}

// The first line `fd` gives within `limit`.
std::string first_line(int fd, std::chrono::milliseconds limit) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    struct pollfd p {fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c[256];
    const ssize_t n = ::read(fd, c, sizeof c);
    if (n <= 0) break;
    text.append(c, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct Session {
  std::string dir;
  std::vector<pid_t> pids;
  ~Session() {
    for (pid_t p : pids) ::kill(p, SIGKILL);
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// In the child: a private bus (with or without the keyring's activation
// file) and folders of its own, so nothing of the outer session is seen.
std::string private_bus(Session& s, bool with_keyring) {
  char name[] = "/tmp/orv-keyring-XXXXXX";
  if (!mkdtemp(name)) return "";
  s.dir = name;
  for (const char* sub : {"home", "data", "config", "run"}) fs::create_directory(s.dir + "/" + sub);
  ::chmod((s.dir + "/run").c_str(), 0700);
  ::setenv("HOME", (s.dir + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (s.dir + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (s.dir + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (s.dir + "/run").c_str(), 1);
  // Only the keyring's prompter is started on demand; the keyring itself is
  // the test's own process.
  fs::create_directory(s.dir + "/services");
  std::ofstream(s.dir + "/services/org.gnome.keyring.SystemPrompter.service")
      << "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n";
  const std::string config = s.dir + "/bus.conf";
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << s.dir << "/run</listen>"
                        << "<auth>EXTERNAL</auth>"
                        << (with_keyring ? "<servicedir>" + s.dir + "/services</servicedir>" : "")
                        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  int out = -1;
  const pid_t bus = start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, out);
  if (bus < 0) return "";
  s.pids.push_back(bus);
  const std::string address = first_line(out, 10s);
  if (address.empty()) return "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return address;
}

// Runs `body` in a child and returns what it printed; "<child failed>"
// when it did not end within `limit`.
std::string in_child(const std::function<std::string()>& body, std::chrono::seconds limit) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe failed>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string result = body();
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    struct pollfd p {fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      result = "<child failed>";
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return result;
}

// Each command: handed to a worker (the caller is not held), then answered
// with the cannot-be-reached text. One line per command.
std::string try_commands(std::chrono::milliseconds limit) {
  shell::SecretServiceStore store(limit);
  TestApp app;
  app.credentials = &store;
  TestWindow window;
  std::string lines;
  for (const auto& [name, args] : {std::pair{"webdav_password_save", R"({"username":"u","password":"p"})"},
                                   std::pair{"webdav_password_load", R"({"username":"u"})"},
                                   std::pair{"webdav_password_delete", R"({"username":"u"})"}}) {
    const int spawned = app.spawned;
    Call call = send(app, window, name, args);
    const bool on_worker = call.handled && app.spawned == spawned + 1;
    const auto answer = call.wait(30s);
    const std::string text = answer ? (answer->ok ? "resolved " + answer->text : answer->text) : "<no answer>";
    lines += std::string(name) + (on_worker ? " on a worker: " : " inline: ") + text.substr(0, 41) + (text.find("no answer") != std::string::npos ? " (timed out)" : "") + "\n";
  }
  return lines;
}

const std::string kExpected =
    "webdav_password_save on a worker: Couldn't access platform secure storage: \n"
    "webdav_password_load on a worker: Couldn't access platform secure storage: \n"
    "webdav_password_delete on a worker: Couldn't access platform secure storage: \n";

TEST(KeyringStates, NoSecretServiceOnTheBus) {
  EXPECT_EQ(in_child(
                [] {
                  Session s;
                  if (private_bus(s, false).empty()) return std::string("<no bus>");
                  return try_commands(5s);
                },
                60s),
            kExpected);
}

TEST(KeyringStates, AKeyringWhosePromptNobodyAnswers) {
  const std::string out = in_child(
      [] {
        Session s;
        if (private_bus(s, true).empty()) return std::string("<no bus>");
        // A keyring with no login keyring yet: storing asks, in a prompt,
        // for the password of a new one. The prompter reaches this bus.
        const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!run_quietly("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                         "--method org.freedesktop.DBus.UpdateActivationEnvironment \"{'DBUS_SESSION_BUS_ADDRESS': '" +
                         address + "'}\""))
          return std::string("<no activation environment>");
        int out_fd = -1;
        const pid_t keyring = start({"gnome-keyring-daemon", "--foreground", "--components=secrets"}, out_fd);
        if (keyring < 0) return std::string("<no keyring>");
        s.pids.push_back(keyring);
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i, std::this_thread::sleep_for(100ms))
          up = run_quietly(
              "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
              "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true");
        if (!up) return std::string("<keyring not ready>");
        return try_commands(2s);
      },
      90s);
  if (out == "<no keyring>") GTEST_SKIP() << "gnome-keyring-daemon is not installed";
  // The save waits for the prompt until its time is up; load and delete
  // find nothing (there is no keyring to look in) or cannot ask.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "webdav_password_save on a worker: Couldn't access platform secure storage:  (timed out)\n")
      << out;
  EXPECT_EQ(out.find("inline"), std::string::npos) << out;
  EXPECT_EQ(out.find("<no answer>"), std::string::npos) << out;
}

}  // namespace
}  // namespace orv::test
