// Timing removals for the pool of threads, which decides from such times how many threads pay.
#pragma once

#include <chrono>
#include <string>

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

}  // namespace platform
