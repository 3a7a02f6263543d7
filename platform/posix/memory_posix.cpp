// Elsewhere the allocator's arenas are its own business.
#include "platform/posix/memory_posix.h"

namespace platform {

void ShareAllocatorArenas() {}

}  // namespace platform
