// Worker threads for the asynchronous commands. The pool grows whenever
// every worker is busy, so a task that waits on another never starves it;
// a worker idle for `idle_limit` ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::shell {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_limit = std::chrono::seconds(30)) : idle_limit_(idle_limit) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for the running and queued tasks, then ends every worker.
  ~WorkerPool();

  void spawn(std::function<void()> task);
  // The workers that have not ended.
  std::size_t thread_count();
  // Waits until no task is queued or running; false when `limit` passed
  // first.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  void work();
  // Joins the workers that ended while idle. Called with the lock held.
  void reap();

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_changed_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::chrono::milliseconds idle_limit_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Runs `fn` on the main loop (the default main context): at once when
// called from inside that loop, otherwise queued for its next turn.
void run_on_main(std::function<void()> fn);

}  // namespace orv::shell
