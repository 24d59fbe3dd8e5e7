// Sync engine figures on loopback rclone and Apache with 1,000 and 10,000
// small text files: a run with nothing changed against the listing request
// alone (and where the rest of its time goes), a first run (all downloads)
// against one curl process fetching the same files over one connection, and
// the peak resident memory of runs over 10,000 files.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/dav_servers.h"
#include "sync/engine.h"
#include "webdav/client.h"

using namespace orv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes its vector by value, so the caller's order is kept. An even count averages the two middle
// values: {1, 3, 5, 9} gives (3 + 5) / 2 = 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The index is zero-padded to five digits, so 42 becomes "note-00042.txt". Names keep one length
// and sort in index order up to 99,999.
std::string file_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "note-%05d.txt", i);
  return buf;
}

std::string text_of(std::mt19937& rng, std::size_t size) {
  // Of the 32 usable characters, five are spaces and one is a newline, so the text has words and
  // lines. The sizeof minus one keeps the terminating NUL from ever being picked.
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz     \n";
  std::string s(size, ' ');
  for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

// Fills a server folder with `count` files whose sizes come from `size`.
void fill(test::DavServer& server, const std::string& folder, int count, std::size_t min_size, std::size_t max_size) {
  // The fixed seed gives the same sizes and texts on every run and on both servers, so the figures
  // compare like with like.
  std::mt19937 rng(42);
  auto client = build_webdav_client(webdav_target(server.url(), server.user(), server.password()), false);
  if (!client) throw std::runtime_error(client.error());
  // Its result is not checked.
  mkcol_remote(client.value(), "/" + folder + "/");
  for (int i = 0; i < count; ++i) {
    // The size falls within both bounds inclusive. With 1024 and 10240, rng() % 9217 adds 0 to
    // 9216 to 1024.
    std::size_t size = min_size + rng() % (max_size - min_size + 1);
    std::string text = text_of(rng, size);
    if (server.kind() == test::DavKind::rclone) {  // rclone caches listings: go through WebDAV
      auto r = put_with_parents(client.value(), "/" + folder + "/" + file_name(i), text);
      if (!r) throw std::runtime_error(r.error());
    } else {
      server.put_file(folder + "/" + file_name(i), text);
    }
  }
}

// The request, plus the app directory that run_sync receives as its second argument.
struct Run {
  SyncRequest rq;
  std::string app_dir;
};

Run fresh_run(test::DavServer& server, const std::string& folder, const std::string& scratch) {
  // A static counter gives each call its own directory (app1, app2, …), so every fresh run starts
  // in a directory no earlier run in this process has used, and its first sync has to download
  // everything.
  static int n = 0;
  Run r;
  r.app_dir = scratch + "/app" + std::to_string(++n);
  fs::create_directories(r.app_dir);
  // The server's URL plus the folder becomes the target, so remote_dir "/" is the folder itself.
  r.rq.target = webdav_target(server.url() + folder + "/", server.user(), server.password());
  r.rq.remote_dir = "/";
  r.rq.local_dir = r.app_dir + "/notes-sync";
  return r;
}

// Both a failed run and a run reporting any per-file error are fatal; only the first error's text
// is kept.
SyncResult sync_or_die(const Run& r) {
  auto res = run_sync(r.rq, r.app_dir);
  if (!res) throw std::runtime_error(res.error());
  if (!res.value().errors.empty()) throw std::runtime_error("sync errors: " + res.value().errors[0]);
  return res.value();
}

// Runs a shell command line and returns its wall-clock time.
double timed_shell(const std::string& cmd) {
  auto t0 = Clock::now();
  // A nonzero status, including a shell that could not run the command, throws only after the time
  // has been taken.
  int rc = std::system(cmd.c_str());
  double t = ms_since(t0);
  if (rc != 0) throw std::runtime_error("command failed: " + cmd);
  return t;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  // Each embedded quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

long peak_rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

bool reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  // On Linux, writing 5 to clear_refs resets the peak resident size. If the write fails the caller
  // leaves its peak at -1.
  f << "5";
  return static_cast<bool>(f.flush());
}

void print_phases(const char* name, int count, const std::vector<SyncTimings>& runs) {
  SyncTimings avg;
  for (const SyncTimings& t : runs) {
    // Each run's share is divided before it is added, so the sums are means.
    avg.start += t.start / runs.size();
    avg.state_read += t.state_read / runs.size();
    avg.listing += t.listing / runs.size();
    avg.local_scan += t.local_scan / runs.size();
    avg.passes += t.passes / runs.size();
    avg.flush += t.flush / runs.size();
    avg.state_save += t.state_save / runs.size();
  }
  std::printf("%s, %d files: where an unchanged run's time goes (mean ms): start %.2f, state file read %.2f, "
              "listing %.2f, local scan %.2f, passes %.2f, flushes %.2f, state file save %.2f\n",
              name, count, avg.start, avg.state_read, avg.listing, avg.local_scan, avg.passes, avg.flush,
              avg.state_save);
}

// The figures of one folder of `count` files on one server.
void bench_folder(test::DavServer& server, const std::string& scratch, int count, int rounds) {
  const char* name = test::dav_kind_name(server.kind());
  const std::string folder = "f" + std::to_string(count);
  fill(server, folder, count, 1024, 10 * 1024);

  // First run: every file downloaded (the peak memory of the first one).
  std::vector<double> first;
  Run steady;
  long first_peak_kb = -1;
  // A folder of 10,000 files gets one first run; smaller folders get `rounds`.
  const int first_rounds = count > 1000 ? 1 : rounds;
  for (int i = 0; i < first_rounds; ++i) {
    Run r = fresh_run(server, folder, scratch);
    bool reset = reset_peak_rss();
    auto t0 = Clock::now();
    SyncResult res = sync_or_die(r);
    first.push_back(ms_since(t0));
    // Only the first round's peak is kept, and only after a successful reset.
    if (i == 0 && reset) first_peak_kb = peak_rss_kb();
    if (res.pulled.size() != static_cast<std::size_t>(count)) throw std::runtime_error("not every file was pulled");
    // The last fully downloaded run is kept; every unchanged run below reuses its request and
    // directories.
    steady = r;
  }
  if (count <= 1000) {
    // One curl process, one connection, the same files into a folder.
    std::string cfg = scratch + "/curl-" + name + ".cfg";
    {
      std::ofstream f(cfg);
      // The curl config holds one user line, then a url/output pair per file, so one process
      // fetches them all.
      f << "user = \"" << server.user() << ":" << server.password() << "\"\n";
      for (int i = 0; i < count; ++i) {
        f << "url = \"" << server.url() << folder << "/" << file_name(i) << "\"\n";
        f << "output = \"" << scratch << "/curl-out/" << file_name(i) << "\"\n";
      }
    }
    fs::create_directories(scratch + "/curl-out");
    std::vector<double> curl_get;
    for (int i = 0; i < rounds; ++i)
      curl_get.push_back(timed_shell("curl -s -f --http1.1 --noproxy '*' -K " + shell_quote(cfg)));
    double f = median(first), cg = median(curl_get);
    std::printf("%s, %d files: first run, %d pulls: %.1f ms, curl fetching the same files on one connection: %.1f ms, "
                "ratio %.2f (target within 1.5x)\n",
                name, count, count, f, cg, f / cg);
  } else {
    std::printf("%s, %d files: first run, %d pulls: %.1f ms\n", name, count, count, median(first));
  }

  // Nothing changed: one PROPFIND for the whole folder, against the listing
  // request alone through a new client (as a run makes it), interleaved so
  // that both meet the server in the same state.
  std::vector<double> idle, listing;
  std::vector<SyncTimings> phases;
  long idle_peak_kb = -1;
  // Five times as many unchanged runs as rounds: 15 with the default of 3.
  for (int i = 0; i < rounds * 5; ++i) {
    auto t0 = Clock::now();
    auto client = build_webdav_client(steady.rq.target, false);
    auto l = propfind_list(client.value(), "/");
    // The listing time includes building the client, as a sync run also does.
    listing.push_back(ms_since(t0));
    if (!l) throw std::runtime_error(l.error());

    SyncTimings t;
    Run r = steady;
    // The run fills t with its phase times, which are averaged by print_phases.
    r.rq.timings = &t;
    bool reset = reset_peak_rss();
    t0 = Clock::now();
    SyncResult res = sync_or_die(r);
    idle.push_back(ms_since(t0));
    if (i == 0 && reset) idle_peak_kb = peak_rss_kb();
    phases.push_back(t);
    // An unchanged run that pulls or pushes anything stops the benchmark.
    if (!res.pulled.empty() || !res.pushed.empty()) throw std::runtime_error("an unchanged run did work");
  }
  std::vector<double> curl_propfind;
  std::string userpass = shell_quote(server.user() + ":" + server.password());
  for (int i = 0; i < rounds; ++i)
    curl_propfind.push_back(timed_shell("curl -s -f --http1.1 --noproxy '*' -o /dev/null -X PROPFIND -H 'Depth: 1' -u " +
                                        userpass + " " + shell_quote(server.url() + folder + "/")));

  double n = median(idle), l = median(listing);
  std::printf("%s, %d files: nothing changed: %.1f ms, the listing request alone %.1f ms, ratio %.2f (target within "
              "1.2x); curl PROPFIND Depth 1 (a process of its own): %.1f ms\n",
              name, count, n, l, n / l, median(curl_propfind));
  print_phases(name, count, phases);
  // Memory is printed only for the 10,000-file folder, where both peaks were taken.
  if (count > 1000) {
    std::printf("%s, %d files: peak resident memory of the first run: %.1f MB, of a run with nothing changed: %.1f MB "
                "(target under 64 MB)\n",
                name, count, first_peak_kb / 1024.0, idle_peak_kb / 1024.0);
  }
  std::fflush(stdout);
}

void bench_server(test::DavKind kind, const std::string& scratch, int rounds) {
  // Each server kind is started here and used for both folder sizes in turn.
  auto server = test::DavServer::start(kind);
  for (int count : {1000, 10000}) bench_folder(*server, scratch, count, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  // A count that is missing, zero or not a number gives 3 or 1 rounds; a negative count gives 1.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  try {
    test::TempDir scratch;
    // The engine's "[sync]" lines are not part of the figures.
    if (!std::freopen("/dev/null", "w", stderr)) return 1;
    for (auto kind : {test::DavKind::rclone, test::DavKind::apache}) {
      // Each server gets a temporary directory of its own for its runs and curl files.
      test::TempDir dir;
      bench_server(kind, dir.path(), rounds);
    }
  } catch (const std::exception& e) {
    // Printed to stdout, because stderr now goes to /dev/null.
    std::printf("sync benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
