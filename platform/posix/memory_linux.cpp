// The GNU C library gives each thread an arena of its own, up to eight a processor.
#include <malloc.h>

#include <algorithm>
#include <thread>

#include "platform/posix/memory_posix.h"

namespace platform {

void ShareAllocatorArenas() {
  unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  mallopt(M_ARENA_MAX, static_cast<int>(processors));
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace platform
