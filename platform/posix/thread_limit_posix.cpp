/*
 * Turns removal windows into a thread limit: Note counts removals and, after each window, lets
 * ThreadCount decide under decide_; Now reads the forced, decided and capped counts without the
 * lock; Force resets the decision to floor_.
 */
#include "platform/posix/thread_limit_posix.h"

#include <algorithm>
#include <thread>

namespace platform {

// hardware_concurrency may be 0, which ThreadCount starts at one thread.
ThreadLimit::ThreadLimit() : count_decision_(std::thread::hardware_concurrency()) {
  floor_ = count_decision_.Threads();
  decided_ = floor_;
}

unsigned ThreadLimit::Now() const {
  const unsigned forced = forced_.load();
  const unsigned limit = forced != 0 ? forced : decided_.load();
  const unsigned cap = cap_.load();
  // The cap only lowers: forced 16 with cap 4 gives 4.
  return cap != 0 && cap < limit ? cap : limit;
}

void ThreadLimit::Force(unsigned threads) {
  std::lock_guard<std::mutex> deciding(decide_);
  forced_ = std::min(threads, kMostWorkThreads);
  decided_ = floor_;
  windows_.Clear();
  count_decision_.Reset();
}

bool ThreadLimit::Note() {
  if (!windows_.Add()) return false;
  // A thread that finds a decision under way returns false rather than waiting.
  std::unique_lock<std::mutex> deciding(decide_, std::try_to_lock);
  if (!deciding.owns_lock()) return false;
  const RemovalWindow window = windows_.Take();
  if (window.count <= 0) return false;
  const unsigned limit = count_decision_.Decide(window);
  if (limit == decided_.load()) return false;
  decided_ = limit;
  return true;
}

}  // namespace platform
