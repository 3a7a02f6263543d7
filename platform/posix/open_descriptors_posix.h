// How many descriptors the process holds that it did not open itself: those it was started with
// (the standard streams, and whatever its parent left open), which a limit on open files counts
// like the program's own.
#pragma once

#include <cstddef>

namespace platform {

// Counts them: called at start, while the program has opened nothing of its own.
void CountInheritedDescriptors();

// The count, made at the first call where CountInheritedDescriptors was not called.
std::size_t InheritedDescriptors();

}  // namespace platform
