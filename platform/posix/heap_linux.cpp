// The GNU allocator's heaps, one for all threads where address space is limited.
#include <malloc.h>
#include <sys/resource.h>

#include "platform/posix/heap_posix.h"

namespace platform {

void ShareOneHeapUnderALimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace platform
