// The GNU C library gives each thread an arena of its own, up to eight a processor.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "platform/posix/memory_posix.h"

namespace platform {

void ShareAllocatorArenas() {
  unsigned arenas = std::max(1u, std::thread::hardware_concurrency());
  // An arena of a thread's own reserves 64 MiB of address space at once, which a limit on
  // address space may refuse; the allocator then maps a page for every small block and runs out
  // long before memory does. Under such a limit, every thread allocates from the one heap.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) arenas = 1;
  mallopt(M_ARENA_MAX, static_cast<int>(arenas));
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace platform
