/*
 * Carries the page's calls that arrive as request bodies on two paths. On the body path, start
 * reads the body in 1 MiB chunks, part_read splits off the head line and gathers a call's numbered
 * parts into a Job, and pump runs ready jobs one at a time on the worker pool. The reply to the
 * last part answers the whole call with 200 and JSON, or 422 and a message. The queue, the running
 * flag, the per-page counts of goings and the wait timer are touched on the main loop only;
 * workers reach them through run_on_main. On the read path, start_read takes one bounded request,
 * and its answer streams back the head and then the long text as raw bytes.
 */
#include "shell/body_calls.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>

#include "shell/worker_pool.h"

namespace orv::shell {

namespace {

// Chunks of this size keep each turn of the main loop short.
constexpr gsize kChunk = 1 << 20;

// Holds a request until it is finished; WebKit objects are released on the
// main loop whichever thread drops the last reference.
std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
  // The reference is taken at once, and the deleter posts the unref to the main loop, so a Reply
  // dropped on a worker never releases the WebKit object there.
  g_object_ref(request);
  return {request, [](WebKitURISchemeRequest* r) { run_on_main([r] { g_object_unref(r); }); }};
}

// The answer of a body call: the value's JSON with status 200, or the bare
// rejection message with status 422.
Reply request_reply(WebKitURISchemeRequest* request) {
  auto held = hold(request);
  // Shared by every copy of the reply: only the first call finishes the request, and later calls
  // return without effect.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [held, answered](Outcome outcome) {
    if (answered->exchange(true)) return;
    run_on_main([held, outcome = std::move(outcome)] {
      finish_with_text(held.get(), outcome.ok ? 200 : 422, outcome.text);
    });
  };
}

// Reserves the summed size once, then copies each chunk and drops its reference right away, so a
// chunk's memory can go before the whole text is built; chunks is left empty.
std::string joined(std::vector<std::shared_ptr<GBytes>>& chunks) {
  std::size_t total = 0;
  for (const auto& c : chunks) total += g_bytes_get_size(c.get());
  std::string text;
  text.reserve(total);
  for (auto& c : chunks) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(c.get(), &size));
    text.append(data, size);
    c.reset();
  }
  chunks.clear();
  return text;
}

}  // namespace

void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// One body being read. on_chunk creates nothing and deletes it once the stream ends or fails,
// after part_read has taken what it needs.
struct BodyCalls::Read {
  BodyCalls* calls;
  const void* page;
  std::uint64_t gone;  // the page's count of goings when the read began
  std::shared_ptr<WebKitURISchemeRequest> request;
  GInputStream* stream;  // owned
  std::vector<std::shared_ptr<GBytes>> chunks;
  std::optional<std::string> error;
  Run run;
};

BodyCalls::~BodyCalls() {
  // A pending wait check would otherwise fire later with a dangling this.
  if (wait_check_) g_source_remove(wait_check_);
}

void BodyCalls::start(WebKitURISchemeRequest* request, Run run, const void* page) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return finish_with_text(request, 422, "invalid command message: the request has no body");
  // Records the page's current count of goings (0 for a page not seen yet); part_read compares it
  // again, so a page that went away during the read is detected.
  auto* read = new Read{this, page, gone_[page], hold(request), stream, {}, std::nullopt, std::move(run)};
  g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, read);
}

void BodyCalls::on_chunk(GObject*, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<Read*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(read->stream, result, &error);
  const gsize size = bytes ? g_bytes_get_size(bytes) : 0;
  // A non-empty chunk is kept and the next read is chained. A read of zero bytes, meaning end of
  // stream, or an error ends the loop.
  if (!error && size > 0) {
    read->chunks.emplace_back(bytes, g_bytes_unref);
    g_input_stream_read_bytes_async(read->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, read);
    return;
  }
  if (bytes) g_bytes_unref(bytes);
  if (error) {
    read->error = std::string("the call's text could not be read: ") + error->message;
    g_error_free(error);
  }
  // The stream is released before part_read and the Read deleted after it, so part_read moves out
  // what it keeps (run, chunks) instead of holding on to read.
  g_object_unref(read->stream);
  read->calls->part_read(*read);
  delete read;
}

void BodyCalls::part_read(Read& read) {
  WebKitURISchemeRequest* request = read.request.get();
  if (read.error) return finish_with_text(request, 422, *read.error);
  if (gone_[read.page] != read.gone) return finish_with_text(request, 422, "the page that sent the call went away");
  // The line in front of the text; the rest of its chunk is kept without a
  // copy.
  std::string line;
  std::vector<std::shared_ptr<GBytes>> text;
  bool found = false;
  // Finds the first newline across the chunks. For example, chunks "ab" and "c\nxyz" give the line
  // "abc" and a text that starts with a sub-GBytes over "xyz" that shares the chunk's memory;
  // later chunks are moved whole.
  for (auto& chunk : read.chunks) {
    if (found) {
      text.push_back(std::move(chunk));
      continue;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    const auto* end = static_cast<const char*>(std::memchr(data, '\n', size));
    if (!end) {
      line.append(data, size);
      continue;
    }
    found = true;
    line.append(data, static_cast<std::size_t>(end - data));
    const gsize offset = static_cast<gsize>(end - data) + 1;
    // A newline as the chunk's last byte leaves nothing of that chunk for the text.
    if (offset < size) text.emplace_back(g_bytes_new_from_bytes(chunk.get(), offset, size - offset), g_bytes_unref);
  }
  if (!found) return finish_with_text(request, 422, "invalid command message: its head has no end");
  auto part = parse_body_part(line);
  if (!part) return finish_with_text(request, 422, part.error());

  std::shared_ptr<Job> job;
  // Only a job still gathering parts matches; a finished job with the same id does not block a new
  // call.
  for (auto& j : queue_)
    if (j->id == part->call && !j->ready) job = j;
  // Part 0 opens a job. Any later part must equal the count received so far: with parts = 3, after
  // parts 0 and 1 (received = 2) only part 2 is accepted, and a repeated part 1 is rejected.
  if (part->part == 0) {
    if (job) return finish_with_text(request, 422, "invalid command message: a call of that name is under way");
    job = std::make_shared<Job>();
    job->id = part->call;
    job->parts = part->parts;
    job->head = std::move(part->head);
    job->run = std::move(read.run);
    job->page = read.page;
    queue_.push_back(job);
  } else if (!job || job->received != part->part) {
    return finish_with_text(request, 422, "invalid command message: a part of its text came out of order");
  }
  for (auto& chunk : text) job->chunks.push_back(std::move(chunk));
  job->received += 1;
  job->touched = g_get_monotonic_time();
  // Each part but the last is answered at once with null. A single repeating wait check is started
  // when none is running.
  if (job->received < job->parts) {
    if (!wait_check_) wait_check_ = g_timeout_add_seconds(5, on_wait_check, this);
    return finish_with_text(request, 200, "null");
  }
  // The last part's request carries the answer of the whole call.
  job->reply = request_reply(request);
  job->ready = true;
  pump();
}

// Runs every 5 seconds. A gathering job untouched for longer than kPartWaitSeconds becomes ready
// with an error, so it leaves the queue instead of blocking it. The timer stays while any job
// still waits.
gboolean BodyCalls::on_wait_check(gpointer self) {
  auto* calls = static_cast<BodyCalls*>(self);
  const gint64 now = g_get_monotonic_time();
  bool waiting = false;
  for (auto& job : calls->queue_) {
    if (job->ready) continue;
    if (now - job->touched > gint64{kPartWaitSeconds} * G_USEC_PER_SEC) {
      job->error = "invalid command message: its text did not arrive whole";
      job->ready = true;
    } else {
      waiting = true;
    }
  }
  calls->pump();
  if (waiting) return G_SOURCE_CONTINUE;
  calls->wait_check_ = 0;
  return G_SOURCE_REMOVE;
}

void BodyCalls::drop_waiting(const void* page, bool every) {
  // Removes only jobs still gathering parts; ready jobs stay and still run.
  std::erase_if(queue_, [&](const std::shared_ptr<Job>& job) { return !job->ready && (every || job->page == page); });
}

void BodyCalls::drop_page(const void* page) {
  // Raising the count makes every read begun before now fail its check in part_read.
  gone_[page] += 1;
  drop_waiting(page, false);
  pump();
}

// Drops every gathering job, then turns the main loop until busy() is false or limit_ms has
// passed; returns whether it ended idle.
bool BodyCalls::finish(guint limit_ms) {
  drop_waiting(nullptr, true);
  pump();
  bool expired = false;
  const guint timer = g_timeout_add(
      limit_ms,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (busy() && !expired) g_main_context_iteration(nullptr, TRUE);
  // The timer writes into the local expired, so it must not outlive this call.
  if (!expired) g_source_remove(timer);
  return !busy();
}

// A call already parsed: it is ready at once and queued behind earlier jobs, so it runs in order
// with them.
void BodyCalls::enqueue(Call call, Reply reply, Run run) {
  auto job = std::make_shared<Job>();
  job->call = std::move(call);
  job->reply = std::move(reply);
  job->run = std::move(run);
  job->ready = true;
  queue_.push_back(std::move(job));
  pump();
}

void BodyCalls::pump() {
  // Only the front job can start, and only one at a time; a ready job behind a front that is still
  // gathering waits for it.
  if (running_ || queue_.empty() || !queue_.front()->ready) return;
  running_ = true;
  std::shared_ptr<Job> job = queue_.front();
  // The job's shared_ptr keeps it alive on the worker even after drop_page or finish has erased it
  // from the queue.
  spawn_([this, job] {
    // A call given up while its page was away has nobody to answer.
    Reply reply = job->reply ? job->reply : Reply([](Outcome) {});
    if (job->error) {
      reply(Outcome::error(*job->error));
    } else {
      std::vector<std::string> texts;
      // A body call's text is its chunks joined, and the call is parsed from the head line
      // together with that text.
      if (!job->call) texts.push_back(joined(job->chunks));
      Result<Call> call = job->call ? Result<Call>(std::move(*job->call)) : parse_call(job->head, std::move(texts));
      // Only kBodyCommand may arrive as a body; anything else is rejected with its name.
      if (!call)
        reply(Outcome::error(call.error()));
      else if (call->name != kBodyCommand)
        reply(Outcome::error("command " + call->name + " cannot be sent as a request body"));
      else
        job->run(std::move(call.value()), reply);
    }
    // The command has answered (write_file answers before it returns): the
    // next write may start.
    run_on_main([this] {
      // Popped on the main loop, where queue_ is changed, and only after the command has answered;
      // pump then starts the next job.
      queue_.pop_front();
      running_ = false;
      pump();
    });
  });
}

Result<Call> parse_read_request(std::string_view body) {
  auto call = parse_call(body);
  if (!call) return call;
  if (call->name != kReadCommand)
    return fail("invalid command message: command " + call->name + " cannot be sent to the read path");
  return call;
}

// A rejection is the bare message with status 422. A value is the beside key and the JSON each on
// a line, then the long text as it is; for example the key "text" and the JSON {"text":null} give
// "text\n{\"text\":null}\n" followed by the bytes.
StreamAnswer read_answer(Outcome outcome) {
  StreamAnswer answer;
  if (!outcome.ok) {
    answer.status = 422;
    // Moved to the heap rather than copied; the GBytes free function deletes it when the stream
    // lets go of the bytes.
    auto* text = new std::string(std::move(outcome.text));
    answer.size = static_cast<gint64>(text->size());
    answer.stream = g_memory_input_stream_new();
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(answer.stream), bytes);
    return answer;
  }
  std::string head = outcome.beside_key + '\n' + outcome.text + '\n';
  // The long text goes as it is, owned by the stream.
  auto* text = new std::string(std::move(outcome.beside));
  // The exact byte count of head and text, given to the response as its length.
  answer.size = static_cast<gint64>(head.size() + text->size());
  answer.stream = g_memory_input_stream_new();
  g_autoptr(GBytes) head_bytes = g_bytes_new(head.data(), head.size());
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(answer.stream), head_bytes);
  g_autoptr(GBytes) text_bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(answer.stream), text_bytes);
  return answer;
}

namespace {

struct ReadRequest {
  std::shared_ptr<WebKitURISchemeRequest> request;
  GInputStream* stream;  // owned
  std::string body;
  ReadHandler handle;
};

void on_read_request_chunk(GObject*, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<ReadRequest*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(read->stream, result, &error);
  gsize size = 0;
  const auto* chunk = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  // A chunk is appended only while the total stays within kReadRequestLimit. A chunk that would
  // exceed it ends the loop with size > 0, which later becomes the "too long" rejection.
  if (!error && size > 0 && read->body.size() + size <= kReadRequestLimit) {
    read->body.append(chunk, size);
    g_bytes_unref(bytes);
    g_input_stream_read_bytes_async(read->stream, kReadRequestLimit, G_PRIORITY_DEFAULT, nullptr,
                                    on_read_request_chunk, read);
    return;
  }
  if (bytes) g_bytes_unref(bytes);
  g_object_unref(read->stream);
  // From here done owns the read, so every return below frees it.
  std::unique_ptr<ReadRequest> done(read);
  WebKitURISchemeRequest* request = read->request.get();
  if (error) {
    const std::string message = std::string("invalid command message: the request could not be read: ") + error->message;
    g_error_free(error);
    return finish_with_text(request, 422, message);
  }
  if (size > 0) return finish_with_text(request, 422, "invalid command message: the request is too long");
  auto call = parse_read_request(read->body);
  if (!call) return finish_with_text(request, 422, call.error());
  auto held = read->request;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Answered from whichever thread ran the command: the answer's stream is
  // made there, the request finished on the main loop.
  Reply reply = [held, answered](Outcome outcome) {
    if (answered->exchange(true)) return;
    // The stream is built on whichever thread replied; only the response is made and finished on
    // the main loop.
    auto answer = std::make_shared<StreamAnswer>(read_answer(std::move(outcome)));
    run_on_main([held, answer] {
      g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(answer->stream, answer->size);
      g_object_unref(answer->stream);
      answer->stream = nullptr;
      webkit_uri_scheme_response_set_content_type(
          response, answer->status == 200 ? "application/octet-stream" : "text/plain; charset=utf-8");
      webkit_uri_scheme_response_set_status(response, answer->status, nullptr);
      webkit_uri_scheme_request_finish_with_response(held.get(), response);
    });
  };
  read->handle(std::move(call.value()), std::move(reply));
}

}  // namespace

// Each read request stands alone: it does not pass through the BodyCalls queue, and its handler
// may answer while a body call is running.
void start_read(WebKitURISchemeRequest* request, ReadHandler handle) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return finish_with_text(request, 422, "invalid command message: the request has no body");
  auto* read = new ReadRequest{hold(request), stream, {}, std::move(handle)};
  g_input_stream_read_bytes_async(stream, kReadRequestLimit, G_PRIORITY_DEFAULT, nullptr, on_read_request_chunk, read);
}

}  // namespace orv::shell
