// The removals that every thread notes, gathered into windows of time, for the decision of how
// many threads work (thread_count_posix.h). Only the time in which a removal runs counts: the walk
// between matches is the same whatever the number of threads, and would hide what they gain.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/posix/thread_count_posix.h"

namespace platform {

// Each removal is counted as it is noted, not gathered by each thread first: with many threads at
// work, what each held back would make the count of a window, and so its rate, whatever the
// threads' turns made it. One atomic addition is little beside an unlink.
class RemovalWindows {
 public:
  // A removal begins and ends; between the two, time counts. Several may run at once, each begun
  // and ended on its own: time counts while any runs.
  void Begin();
  void End();

  // Counts one removal; true when the window is full, so that it is time to decide.
  bool Add();

  // What was counted since the last Take, and how long that lasted; by one thread at a time.
  RemovalWindow Take();

  // Forgets what was counted.
  void Clear();

 private:
  // The time of removals in the window so far, on the steady clock: what has ended, and when the
  // one that runs began (0 while none runs, or since the last Take).
  long long Elapsed(long long now) const;

  std::atomic<long long> count_{0};  // removals counted since the last Take
  std::atomic<long long> ended_ns_{0};
  std::atomic<long long> since_ns_{0};
  std::mutex running_guard_;  // guards running_, which Begin and End change together with since_ns_
  long running_ = 0;          // removals begun and not yet ended
};

}  // namespace platform
