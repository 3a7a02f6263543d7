// The times of the removals that every thread notes, gathered into windows of a fixed number of
// them, for the decision of how many threads work.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/posix/thread_count_posix.h"

namespace platform {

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
