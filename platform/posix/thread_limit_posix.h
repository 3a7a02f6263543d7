// How many of the removal pool's threads may work at a time: the count decided from windows of
// removals (thread_count_posix.h), unless a removal caps it or the tests set it.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/posix/removal_windows_posix.h"
#include "platform/posix/thread_count_posix.h"

namespace platform {

class ThreadLimit {
 public:
  ThreadLimit();
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

  // As many as there are processors: more than that means that the work waits on the device.
  unsigned Floor() const { return floor_; }

  // How many may work at a time now.
  unsigned Now() const;

  // At most threads until called again with 0.
  void Cap(unsigned threads) { cap_ = threads; }

  // threads from now on, or, with 0, the decision again from a new window.
  void Force(unsigned threads);

  // Removal time counts between Begin and End: the walk between matches does not.
  void Begin() { windows_.Begin(); }
  void End() { windows_.End(); }

  // Counts one removal; after each window of them, the count is decided again. True where that
  // changed it.
  bool Note();

 private:
  unsigned floor_ = 1;
  std::atomic<unsigned> forced_{0};
  std::atomic<unsigned> cap_{0};
  std::atomic<unsigned> decided_{1};
  RemovalWindows windows_;
  std::mutex decide_;  // guards what follows, held by one decision at a time
  ThreadCount count_decision_;
};

}  // namespace platform
