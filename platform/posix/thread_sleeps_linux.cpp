// Linux counts each thread's voluntary context switches.
#include <sys/resource.h>

#include "platform/posix/thread_sleeps_posix.h"

namespace platform {

long ThreadSleeps() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
  return usage.ru_nvcsw;
}

}  // namespace platform
