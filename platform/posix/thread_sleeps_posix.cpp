// Elsewhere the count is kept for the process alone, so it cannot be told for one thread.
#include "platform/posix/thread_sleeps_posix.h"

namespace platform {

long ThreadSleeps() {
  return -1;
}

}  // namespace platform
