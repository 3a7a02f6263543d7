// Timing removals for the pool of threads, which decides from such times how many threads pay:
// each removal timed, and the times of many gathered into windows for the decision.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "platform/posix/thread_count_posix.h"

namespace platform {

// unlinkat, timed for the pool.
int TimedUnlink(int dir_fd, const std::string& name, int flags);

// Whether the thread slept in a directory's removal (and close), to tell the pool. Asking costs
// two calls, which a directory on tmpfs, removed in a few microseconds, would feel: so each thread
// asks for every directory only while its last one took long, and else for one in a few.
class SleepWatch {
 public:
  SleepWatch();
  bool Slept(std::chrono::nanoseconds took);

 private:
  long before_ = -1;
};

// The removals noted by every thread, gathered into windows of a fixed number of them. Each is
// counted as it is noted, not gathered by each thread first: with many threads at work, what each
// held back would make the count of a window, and so its rate, whatever the threads' turns made
// it. One atomic addition is little beside an unlink.
class RemovalWindows {
 public:
  // Adds one removal; true when the window is full, so that it is time to decide.
  bool Add(std::chrono::nanoseconds took, bool slept);

  // What was added since the last Take, and how long that lasted; by one thread at a time.
  RemovalWindow Take();

  // Forgets what was added.
  void Clear();

 private:
  std::atomic<long long> count_{0};     // removals added since the last Take
  std::atomic<long long> total_ns_{0};  // and their time
  std::atomic<long long> slept_{0};     // of those, the ones the thread slept in
  std::atomic<long long> slept_ns_{0};  // and their time
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace platform
