// How the threads of a sweep share the heap.
#pragma once

namespace platform {

// Under a limit on address space, every thread allocates from the process's one heap. A heap of a
// thread's own reserves 64 MiB of address space at once, which such a limit refuses; the
// allocator then maps a page for every small block and runs out long before memory does.
void ShareOneHeapUnderALimit();

}  // namespace platform
