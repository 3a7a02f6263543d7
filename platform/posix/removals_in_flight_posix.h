// The removals of matches that go on while the walk goes on: how many there are, and the walk's
// wait for them. While any runs, its time counts for the thread count, and the threads they may
// have are those the last one handed over may have.
#pragma once

#include <cstddef>

namespace platform {

// A removal is handed over to the pool; threads is how many threads the removals may have now.
void RemovalStarted(std::size_t threads);

// A removal is over, and has let go of all it held; it took so many nanoseconds.
void RemovalEnded(long long took);

// How long the work of the removal that ended last took, in nanoseconds; -1 before any ended.
long long LastRemovalTook();

// How many removals have started and are not yet over.
std::size_t RemovalsInFlight();

// Works on the pool's work until at most most removals are in flight.
void WaitForRemovals(std::size_t most);

// Where an open ran out of descriptors (errno EMFILE) while removals were in flight, waits for them
// all, so that all they held is given back, and returns true: the open is worth making again.
bool MadeRoomForAnOpen();

// Returns what open returns; where it ran out of descriptors while removals were in flight, what it
// returns once more after they are all over: removals in flight never keep the walk from a folder.
// A template, as it stands on the way to every folder and match.
template <typename Open>
int OpenMakingRoom(Open open) {
  const int fd = open();
  return fd >= 0 || !MadeRoomForAnOpen() ? fd : open();
}

}  // namespace platform
