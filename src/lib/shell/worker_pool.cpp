#include "shell/worker_pool.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace orv::shell {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::reap() {
  for (auto id : ended_) {
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if (it->get_id() != id) continue;
      it->join();  // it has left its loop: this returns at once
      threads_.erase(it);
      break;
    }
  }
  ended_.clear();
}

void WorkerPool::spawn(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(lock_);
  reap();
  queue_.push_back(std::move(task));
  // Every task queued beyond the idle workers gets a thread of its own.
  if (queue_.size() > idle_) threads_.emplace_back([this] { work(); });
  wake_.notify_one();
}

std::size_t WorkerPool::thread_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_.size() - ended_.size();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return idle_changed_.wait_for(guard, limit, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(guard, idle_limit_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken && !stopping_) {
      // Idle too long: end, to be joined by the next spawn or the pool's end.
      ended_.push_back(std::this_thread::get_id());
      return;
    }
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    guard.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "worker task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "worker task failed\n");
    }
    task = nullptr;  // what the task holds goes before it counts as done
    guard.lock();
    --running_;
    idle_changed_.notify_all();
  }
}

void run_on_main(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    fn();
    return;
  }
  // Always queue from other threads: g_main_context_invoke would run the
  // function right there whenever the loop happens not to hold the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace orv::shell
