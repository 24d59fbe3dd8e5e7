// Calls whose long text arrives as the body of a POST to the page scheme:
// read as a stream in chunks on the main loop and run on a worker, so the
// main thread never converts or writes a whole workspace at once. Only
// write_file travels so. Its writes, and every write_file that arrives while
// one of them is pending, run one at a time in the order they arrived, so a
// later write of a file is never overtaken by an earlier one. A call whose
// page went away (its web process ended, or it was loaded again) before all
// its parts came is dropped at once, so no write waits behind it.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host.h"
#include "shell/channel.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace orv::shell {

// The one command that may be sent as a request body.
inline constexpr const char* kBodyCommand = bridge::kBodyCommand;

class BodyCalls {
 public:
  // Runs a call's command on a worker and answers it there.
  using Run = std::function<void(Call, Reply)>;
  using Spawn = std::function<void(std::function<void()>)>;

  explicit BodyCalls(Spawn spawn) : spawn_(std::move(spawn)) {}
  ~BodyCalls();
  BodyCalls(const BodyCalls&) = delete;
  BodyCalls& operator=(const BodyCalls&) = delete;

  // Main thread. Takes one part the page sent to the call path. A call
  // joins the queue with its first part and runs once its last part has
  // been read; that part's request carries the answer, the others are
  // answered with null as soon as they have been read. `page` names the
  // page that sent it (its web view).
  void start(WebKitURISchemeRequest* request, Run run, const void* page = nullptr);
  // Main thread. A write_file from the channel that must wait its turn.
  void enqueue(Call call, Reply reply, Run run);
  // Whether any write is queued or running.
  bool busy() const { return !queue_.empty(); }
  // Main thread. The page is gone: its calls still waiting for parts are
  // dropped (nobody is left to send them or to take the answer).
  void drop_page(const void* page);
  // Main thread, after the event loop has ended: drops every call still
  // waiting for parts and runs the main context until the writes already
  // queued are done, for at most `limit_ms`. False when time ran out.
  bool finish(guint limit_ms);

  // A call whose next part has not come for this long is given up, so that
  // a page that went away mid-call does not hold up later writes.
  static constexpr int kPartWaitSeconds = 30;

 private:
  struct Job {
    std::string id;  // the page's name of a call sent in parts
    std::size_t parts = 0, received = 0;
    std::string head;
    // The text read so far, as the stream gave it: joined on the worker,
    // since one growing buffer would be copied on the main thread.
    std::vector<std::shared_ptr<GBytes>> chunks;
    std::optional<Call> call;  // or a call that came over the channel
    std::optional<std::string> error;
    const void* page = nullptr;  // sent as parts: the page they come from
    bool ready = false;
    gint64 touched = 0;  // monotonic time of its last part
    Reply reply;
    Run run;
  };
  struct Read;

  // Takes the calls still waiting for parts out of the queue: every one,
  // or those of `page`.
  void drop_waiting(const void* page, bool every);

  void part_read(Read& read);
  void pump();
  static void on_chunk(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_wait_check(gpointer self);

  Spawn spawn_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool running_ = false;
  guint wait_check_ = 0;
  // How often each page went away: a part read in full only after its page
  // went away belongs to no page and never joins the queue.
  std::unordered_map<const void*, std::uint64_t> gone_;
};

// Finishes a request of the page scheme with a text answer.
void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text);

// The one command the read path (kBodyReadPath) runs.
inline constexpr const char* kReadCommand = bridge::kReadCommand;
// A request to the read path is at most this long.
inline constexpr std::size_t kReadRequestLimit = 64 * 1024;

// The call a request to the read path makes: its body is the message
// {name, args} of a read_file, nothing else.
Result<Call> parse_read_request(std::string_view body);

// The answer of the read path to an outcome: 200 and the body described at
// kBodyReadPath, or 422 and the bare message. The long text is not copied.
struct StreamAnswer {
  guint status = 200;
  GInputStream* stream = nullptr;  // owned
  gint64 size = 0;
};
StreamAnswer read_answer(Outcome outcome);

// Main thread. Reads a request to the read path; a well-formed one goes to
// `handle` with the reply that answers it, anything else is refused (422).
using ReadHandler = std::function<void(Call, Reply)>;
void start_read(WebKitURISchemeRequest* request, ReadHandler handle);

}  // namespace orv::shell
