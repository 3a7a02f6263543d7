// Threads of a removal that ran out of descriptors wait here for others to give theirs back. Kept
// for the process, not for one removal: a thread may give back its last hold just as another
// thread ends the removal, and must not touch what that removal leaves behind.
#pragma once

#include <chrono>

namespace platform {

// A descriptor was closed or given back. Costs one atomic load where no thread waits.
void SignalDescriptorReleased();

// How many releases have been signalled while some thread waited.
unsigned long DescriptorReleases();

// Waits at most most for a release after seen of them; returns how many there have been.
unsigned long WaitForDescriptorRelease(unsigned long seen, std::chrono::milliseconds most);

}  // namespace platform
