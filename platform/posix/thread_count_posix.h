// How many threads the removal pool lets work, decided again after every window of removals from
// what they took. Policy alone: the pool measures the windows, this decides, with no clock and no
// thread of its own.
#pragma once

#include <chrono>

namespace platform {

// As many threads as ever work at a time. Where unlinks wait on the device (a file system that
// discards each freed block before the unlink returns), many in flight keep it busy: the device
// serves more of them at once than there are processors.
constexpr unsigned kMostWorkThreads = 32;

// What the removals of one window took.
struct RemovalWindow {
  long long count = 0;     // removals
  long long total_ns = 0;  // their time, each counted up to a limit (see the pool)
  long long slept = 0;     // of those, the ones in which the thread slept
  long long slept_ns = 0;  // and their time
  double seconds = 0;      // how long the window lasted
};

class ThreadCount {
 public:
  // As many threads as processors to begin with, and never fewer.
  explicit ThreadCount(unsigned processors);

  unsigned Threads() const { return threads_; }

  // The number of threads after window. Where removals take long, more threads are tried: kept
  // if the removals done in a second grow by a tenth, else given up for a while. Long removals
  // alone do not tell waits on the device, which more threads overlap, from waits on each other
  // (removals in one directory take turns at its lock) or on the file system's journal, which
  // more threads only lengthen.
  unsigned Decide(const RemovalWindow& window);

  // Back to the start.
  void Reset();

 private:
  unsigned floor_;
  unsigned threads_;
  bool trying_ = false;     // the last decision doubled the threads, to see whether it pays
  double rate_before_ = 0;  // removals a second before that
  unsigned hold_ = 0;       // windows left before more threads are tried again
  unsigned next_hold_;
};

}  // namespace platform
