// Benchmark program for the shell. Modes (first argument):
//   page T0       the real program; prints the time from T0 (ns since the
//                 epoch, taken just before exec) to the page's first frame,
//                 then the resident memory of the program and its web
//                 processes after 2 s idle
//   bare T0       a bare WebKitGTK window loading an empty page from the
//                 same custom scheme; prints the same first-frame figure
//   roundtrip     the real program; the page awaits 1000 file_exists calls
//                 one after another and prints the time per call
//   channel DIR   the real program; the page builds a workspace snapshot of
//                 10 files x 10,000 tasks (about 60 MB of text) and writes
//                 it with write_file, once as one JSON text (the former
//                 transport) and once through orvHost.invoke; prints the
//                 page's part beside building the text, and the host main
//                 thread's longest busy stretch beside writing the bytes
//   open FILE LIVE restore|open
//                 the real program restoring a workspace whose active task
//                 tab is FILE (a 10 MB file with LIVE tasks; XDG_DATA_HOME set
//                 by bench/open/run), or opening FILE through the open button;
//                 prints the time from the request to the first rows painted
//                 and to the whole list shown, and the longest stalls of the
//                 page and the host's main loop meanwhile
// Each mode ends its window when done.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shell/app.h"
#include "base/files.h"
#include "commands/commands.h"
#include "commands/file_commands.h"
#include "commands/window_commands.h"

namespace {

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

long long t0_ns = 0;

// Fires after the first frame of the loaded page has been produced.
const char* kPaintScript = R"JS(
  (function () {
    const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => report()));
    if (document.readyState === 'complete') painted(); else addEventListener('load', painted);
  })();
)JS";

// Resident and proportional memory of a process and all its descendants.
struct Memory {
  long rss_kb = 0, pss_kb = 0;
  int processes = 0;
};

long read_kb(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

Memory measure_tree(int root) {
  std::map<int, std::vector<int>> children;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  while (const char* name = g_dir_read_name(dir)) {
    int pid = std::atoi(name);
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    children[ppid].push_back(pid);
  }
  g_dir_close(dir);
  Memory m;
  std::vector<int> todo{root};
  while (!todo.empty()) {
    int pid = todo.back();
    todo.pop_back();
    const std::string base = "/proc/" + std::to_string(pid);
    m.rss_kb += read_kb(base + "/status", "VmRSS:");
    m.pss_kb += read_kb(base + "/smaps_rollup", "Pss:");
    ++m.processes;
    for (int c : children[pid]) todo.push_back(c);
  }
  return m;
}

int run_page(bool roundtrip) {
  orv::RunOptions options;
  if (roundtrip) {
    options.extra_user_script = R"JS(
      addEventListener('load', async () => {
        const call = () => window.orvHost.invoke('file_exists', { filePath: '/nonexistent/bench.txt' });
        for (let i = 0; i < 100; i++) await call();
        const blocks = [];
        let rejected = 0;
        const start = performance.now();
        for (let b = 0; b < 20; b++) {
          const t = performance.now();
          for (let i = 0; i < 50; i++) await call().catch(() => { rejected++; });
          blocks.push((performance.now() - t) / 50);
        }
        const total = performance.now() - start;
        blocks.sort((a, b) => a - b);
        await window.orvHost.invoke('bench_done', {
          median_ms: (blocks[9] + blocks[10]) / 2, mean_ms: total / 1000, rejected });
      });
    )JS";
  } else {
    options.extra_user_script = std::string("const report = () => window.orvHost.invoke('bench_done', {});") + kPaintScript;
  }
  options.extra_commands = [roundtrip](orv::App& app, orv::Window& window, const std::string& name,
                                       const orv::Args& r, orv::Reply reply) {
    if (name != "bench_done") return false;
    if (roundtrip) {
      std::printf("round trip: median %.3f ms per call (1000 file_exists calls in blocks of 50; mean %.3f ms)%s\n",
                  r.at("median_ms").get<double>(), r.at("mean_ms").get<double>(),
                  r.at("rejected").get<int>() ? " - calls were rejected" : "");
      reply(orv::Outcome::null());
      orv::force_close(window, app.close_allowed());
      return true;
    }
    std::printf("first frame: %.1f ms\n", (now_ns() - t0_ns) / 1e6);
    std::fflush(stdout);
    reply(orv::Outcome::null());
    orv::Window* w = &window;
    orv::App* a = &app;
    g_timeout_add_full(G_PRIORITY_DEFAULT, 2000, [](gpointer data) -> gboolean {
      auto* pair = static_cast<std::pair<orv::App*, orv::Window*>*>(data);
      Memory m = measure_tree(getpid());
      std::printf("idle memory: %ld MiB resident (%ld MiB proportional) in %d processes\n", m.rss_kb / 1024,
                  m.pss_kb / 1024, m.processes);
      std::fflush(stdout);
      orv::force_close(*pair->second, pair->first->close_allowed());
      return G_SOURCE_REMOVE;
    }, new std::pair<orv::App*, orv::Window*>(a, w), [](gpointer data) {
      delete static_cast<std::pair<orv::App*, orv::Window*>*>(data);
    });
    return true;
  };
  return orv::bin_main(options);
}

// The page's side of the channel benchmark. bench_mark starts and ends the
// host's watch of its main loop around each write.
const char* kChannelScript = R"JS(
  addEventListener('load', async () => {
    const file = window.__benchFile;
    const task = (f, i) => ({ id: `2024${String(f).padStart(2, '0')}${String(i).padStart(11, '0')}`,
      text: `(A) Задача номер ${i} с "кавычками" и обратной \ чертой +проект${i % 17} @место${i % 5}`,
      completed: i % 3 === 0, created: '2024-05-01', due: i % 7 ? null : '2024-06-01', priority: 'A',
      projects: [`проект${i % 17}`], contexts: [`место${i % 5}`], tags: { rec: '1w', t: '2024-05-02' },
      modified: '2024-05-01T10:00:00', note: 'описание задачи, которое занимает ещё немного места в файле' });
    const snapshot = { version: 1, tabs: [] };
    for (let f = 0; f < 10; f++) {
      const tasks = [];
      for (let i = 0; i < 10000; i++) tasks.push(task(f, i));
      snapshot.tabs.push({ path: `/home/u/todo-${f}.txt`, kind: 'todo', tasks });
    }
    const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const mark = (phase) => window.orvHost.invoke('bench_mark', { phase });
    const rounds = 3, build = [], oldPage = [], newPage = [], oldTotal = [], newTotal = [], partsPage = [], partsTotal = [];
    let text = '';
    for (let r = 0; r < rounds; r++) {
      let t = performance.now();
      text = JSON.stringify(snapshot);
      build.push(performance.now() - t);

      await mark('old');
      t = performance.now();
      const message = JSON.stringify({ name: 'write_file', args: { filePath: file, content: text } });
      const sent = window.webkit.messageHandlers.orvChannel.postMessage(message);
      oldPage.push(performance.now() - t);
      await sent;
      oldTotal.push(performance.now() - t);
      await mark('end');

      await mark('new');
      t = performance.now();
      const call = window.orvHost.invoke('write_file', { filePath: file, content: text });
      newPage.push(performance.now() - t);
      await call;
      newTotal.push(performance.now() - t);
      await mark('end');

      // The same bytes as the page's workspace writes give them: UTF-8 runs
      // of about 256 KiB, made before the call.
      const bytes = new TextEncoder().encode(text);
      const runs = [];
      for (let at = 0; at < bytes.length; at += 1 << 18) runs.push(bytes.subarray(at, at + (1 << 18)));
      await mark('parts');
      t = performance.now();
      const inParts = window.orvHost.invokeParts('write_file', { filePath: file }, 'content', runs);
      partsPage.push(performance.now() - t);
      await inParts;
      partsTotal.push(performance.now() - t);
      await mark('end');
    }
    await window.orvHost.invoke('bench_done', { bytes: new TextEncoder().encode(text).length,
      build: median(build), oldPage: median(oldPage), newPage: median(newPage),
      oldTotal: median(oldTotal), newTotal: median(newTotal), partsPage: median(partsPage), partsTotal: median(partsTotal) });
  });
)JS";

// Watches the main loop: the longest stretch between two turns of a 1 ms
// timer while a phase runs is how long the main thread was busy.
struct LoopWatch {
  std::string phase;
  long long last_ns = 0;
  double longest_ms = 0;
  std::map<std::string, std::vector<double>> busy;
};

int run_channel(const std::string& dir) {
  static LoopWatch watch;
  const std::string file = dir + "/session.json";
  orv::RunOptions options;
  options.extra_user_script = "window.__benchFile = " + nlohmann::json(file).dump() + ";" + kChannelScript;
  g_timeout_add(1, [](gpointer) -> gboolean {
    const long long now = now_ns();
    if (!watch.phase.empty() && watch.last_ns) watch.longest_ms = std::max(watch.longest_ms, (now - watch.last_ns) / 1e6);
    watch.last_ns = now;
    return G_SOURCE_CONTINUE;
  }, nullptr);
  options.extra_commands = [file](orv::App& app, orv::Window& window, const std::string& name, const orv::Args& r,
                                  orv::Reply reply) {
    if (name == "bench_mark") {
      const std::string phase = r.at("phase").get<std::string>();
      if (phase == "end") {
        watch.busy[watch.phase].push_back(watch.longest_ms);
        watch.phase.clear();
      } else {
        watch.phase = phase;
        watch.longest_ms = 0;
        watch.last_ns = now_ns();
      }
      reply(orv::Outcome::null());
      return true;
    }
    if (name != "bench_done") return false;
    // The floor: the same bytes written the way write_file writes them.
    auto bytes = orv::files::read_all(file);
    std::vector<double> floor;
    for (int i = 0; i < 3 && bytes; ++i) {
      const long long t = now_ns();
      orv::files::replace_file(file + ".floor", *bytes);
      floor.push_back((now_ns() - t) / 1e6);
    }
    auto median = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double write_ms = median(floor);
    const double old_busy = median(watch.busy["old"]), new_busy = median(watch.busy["new"]),
                 parts_busy = median(watch.busy["parts"]);
    const double build = r.at("build").get<double>();
    std::printf("workspace write of %.1f MB, medians of 3 rounds:\n", r.at("bytes").get<double>() / 1e6);
    std::printf("  page: building the snapshot text %.1f ms; channel part before %.1f ms (%.2fx), now %.1f ms (%.2fx; target 1.5x)\n",
                build, r.at("oldPage").get<double>(), r.at("oldPage").get<double>() / build, r.at("newPage").get<double>(),
                r.at("newPage").get<double>() / build);
    std::printf("  host main thread: writing the bytes %.1f ms; busy before %.1f ms (%.2fx), now %.1f ms (%.2fx; target 1.5x)\n",
                write_ms, old_busy, old_busy / write_ms, new_busy, new_busy / write_ms);
    std::printf("  call to answer: before %.1f ms, now %.1f ms\n", r.at("oldTotal").get<double>(), r.at("newTotal").get<double>());
    std::printf("  given as UTF-8 parts (the workspace write's route): page %.1f ms, host main thread busy %.1f ms (%.2fx), call to answer %.1f ms\n",
                r.at("partsPage").get<double>(), parts_busy, parts_busy / write_ms, r.at("partsTotal").get<double>());
    std::fflush(stdout);
    ::unlink((file + ".floor").c_str());
    reply(orv::Outcome::null());
    orv::force_close(window, app.close_allowed());
    return true;
  };
  return orv::bin_main(options);
}

// The page's side of the open benchmark: a host call every 10 ms (the host
// sees how long the page goes without calling), a look at every frame for the
// big file's first rows (the counter shows more than the small file's one
// task), and a watch of the page for its whole list (the counter shows all
// its live tasks). "painted" is sent at the frame after the one that first
// holds the rows, once that one has been drawn; "complete" as soon as the
// page shows the whole count. In the open mode the page first waits for the
// small tab and then presses the left panel's open button.
std::string open_script(const std::string& mode, long live) {
  return "const MODE = " + nlohmann::json(mode).dump() + ", LIVE = " + std::to_string(live) + ";" + R"JS(
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.orvHost.invoke('bench_probe', { gap: now - last });
    last = now;
  }, 10);
  const live = () => {
    const c = document.querySelector('.task-counter');
    return c ? Number(c.textContent.split(' из ')[1]) : 0;
  };
  let stage = MODE === 'open' ? 'settle' : 'rows';
  const frame = () => {
    if (stage === 'settle' && live() === 1 && document.querySelector('.task-row')) {
      stage = 'wait';
      setTimeout(() => {
        stage = 'rows';
        document.querySelector('.tab-bar .tool-btn[title="Открыть файл"]').click();
      }, 500);
    } else if (stage === 'rows' && live() > 1 && document.querySelector('.task-row')) {
      stage = 'painting';
      const shown = live();
      requestAnimationFrame(() => {
        window.orvHost.invoke('bench_probe', { event: 'painted', shown });
      });
    }
    if (stage !== 'painting') requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const whole = new MutationObserver(() => {
    if (stage === 'settle' || live() !== LIVE) return;
    whole.disconnect();
    window.orvHost.invoke('bench_probe', { event: 'complete' });
  });
  whole.observe(document, { childList: true, subtree: true, characterData: true });
)JS";
}

// Times one open or restore of FILE from the request: in the restore mode the
// page's read of the workspace file, in the open mode its open dialog (which
// this program answers with FILE at once). Until the first rows are painted
// and until the whole list is shown: the longest stall of the page's timer,
// of its calls as the host receives them and of the host's main loop (a 2 ms
// timer); then the same for the 2.5 s after (the workspace write that
// follows). Prints one JSON line.
int run_open(const std::string& file, long live, const std::string& mode) {
  struct Gaps {
    double loop = 0, call = 0, page = 0;
  };
  struct Watch {
    long long request = 0, painted = 0, complete = 0, last_loop = 0, last_call = 0, read_call = 0, read_answer = 0;
    Gaps now, first, whole;
    long shown = 0;
  };
  static Watch w;
  static const std::string mode_name = mode;
  static orv::App* app_seen = nullptr;
  static orv::Window* window_seen = nullptr;
  g_timeout_add_full(G_PRIORITY_HIGH, 2, [](gpointer) -> gboolean {
    const long long now = now_ns();
    if (w.request && w.last_loop) w.now.loop = std::max(w.now.loop, (now - w.last_loop) / 1e6);
    w.last_loop = now;
    if (!w.complete || !w.painted || now - w.complete < 2'500'000'000LL) return G_SOURCE_CONTINUE;
    const Gaps& a = w.first;
    const Gaps& b = w.whole;
    const Gaps& c = w.now;
    std::printf("{\"mode\":\"%s\",\"painted\":%.1f,\"shown\":%ld,\"complete\":%.1f,\"read\":%.1f,"
                "\"pageFirst\":%.1f,\"callFirst\":%.1f,\"loopFirst\":%.1f,\"page\":%.1f,\"call\":%.1f,\"loop\":%.1f,"
                "\"pageAfter\":%.1f,\"callAfter\":%.1f,\"loopAfter\":%.1f}\n",
                mode_name.c_str(), (w.painted - w.request) / 1e6, w.shown, (w.complete - w.request) / 1e6,
                (w.read_answer - w.read_call) / 1e6, a.page, a.call, a.loop, b.page, b.call, b.loop, c.page, c.call,
                c.loop);
    std::fflush(stdout);
    orv::force_close(*window_seen, app_seen->close_allowed());
    std::_Exit(0);
  }, nullptr, nullptr);
  orv::RunOptions options;
  options.extra_user_script = open_script(mode, live);
  options.extra_commands = [file, mode](orv::App& app, orv::Window& window, const std::string& name,
                                        const orv::Args& r, orv::Reply reply) {
    app_seen = &app;
    window_seen = &window;
    const long long now = now_ns();
    if (w.request && w.last_call) w.now.call = std::max(w.now.call, (now - w.last_call) / 1e6);
    w.last_call = now;
    const std::string path = r.contains("filePath") && r["filePath"].is_string() ? r["filePath"].get<std::string>() : "";
    if (name == "bench_probe") {
      reply(orv::Outcome::null());
      if (r.contains("gap") && w.request) w.now.page = std::max(w.now.page, r.at("gap").get<double>());
      if (!r.contains("event") || !w.request) return true;
      // Each stretch's stalls: until the first rows, until the whole list,
      // then after it.
      if (r.at("event") == "painted") {
        w.painted = now;
        w.shown = r.at("shown").get<long>();
        w.first = w.now;
        // Painted after the whole list was shown: its stretch is both.
        if (w.complete)
          w.first = {std::max(w.whole.loop, w.now.loop), std::max(w.whole.call, w.now.call),
                     std::max(w.whole.page, w.now.page)};
      }
      if (r.at("event") == "complete" && !w.complete) {
        w.complete = now;
        w.whole = w.now;
        w.now = Gaps{};
      }
      return true;
    }
    if (!w.request && mode == "restore" && name == "read_file" && path.ends_with("/QuillbrambleOrv/session.json"))
      w.request = now;
    if (!w.request && mode == "open" && name == "dialog_open") {
      w.request = now;
      reply(orv::Outcome::value(nlohmann::json(file).dump()));
      return true;
    }
    if (name == "read_file" && path == file && !w.read_call) {
      // The command as the program runs it, its answer timed where it is made.
      w.read_call = now;
      return orv::invoke_handler(app, window, name, r, [reply](orv::Outcome answer) {
        w.read_answer = now_ns();
        reply(std::move(answer));
      });
    }
    return false;
  };
  return orv::bin_main(options);
}

// A plain window and view, the same scheme serving an empty page.
int run_bare() {
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(
      context, "app",
      [](WebKitURISchemeRequest* request, gpointer) {
        static const char page[] = "<!doctype html><html><head><meta charset=\"UTF-8\"></head><body></body></html>";
        GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      (std::string("const report = () => window.webkit.messageHandlers.bench.postMessage('');") + kPaintScript).c_str(),
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                     std::printf("first frame: %.1f ms\n", (now_ns() - t0_ns) / 1e6);
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  t0_ns = argc > 2 && mode != "channel" ? std::atoll(argv[2]) : now_ns();
  if (mode == "page") return run_page(false);
  if (mode == "roundtrip") return run_page(true);
  if (mode == "bare") return run_bare();
  if (mode == "channel" && argc > 2) return run_channel(argv[2]);
  if (mode == "open" && argc > 4) return run_open(argv[2], std::atol(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: orv-bench-shell page|bare T0_NS | roundtrip | channel DIR | open FILE LIVE restore|open\n");
  return 2;
}
