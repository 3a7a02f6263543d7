// Keeping the program's memory small while many threads work.
#pragma once

namespace platform {

// Has the threads share the memory allocator's arenas, one a processor, rather than taking one
// each: where a removal waits on the device and up to 32 threads work, their own arenas would
// cost more memory than all else the program holds. Under a limit on address space, they share one.
void ShareAllocatorArenas();

}  // namespace platform
