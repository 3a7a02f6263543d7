// Telling a thread that waited (on the device, say) from one that ran or lost its processor.
#pragma once

namespace platform {

// How many times the calling thread has so far given up its processor of its own accord, to wait
// for something; -1 where the system does not tell. Being preempted does not count.
long ThreadSleeps();

}  // namespace platform
