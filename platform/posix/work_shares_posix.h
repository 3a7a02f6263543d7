// How a removal shares its work among the pool's threads, decided from what the pool says of
// itself. Policy alone: no thread, no clock, no file; the removal does what this decides.
#pragma once

#include <cstddef>

namespace platform {

// What the pool says of itself when work is to be shared.
struct PoolState {
  bool waits_on_device = false;  // removals wait on the device: more in flight pay
  std::size_t threads = 1;       // threads that may work at a time
  std::size_t places_free = 0;   // more threads that could work now
  std::size_t awake_idle = 0;    // threads out of work and awake a moment for more
};

// How many of a batch's files one piece of work unlinks: the rest are shared out in pieces of
// this size.
std::size_t FilesChunk(std::size_t files, const PoolState& pool);

// In how many shares the subdirectories of a batch are handed out, the first of them the
// listing thread's own.
std::size_t SubdirectoryShares(std::size_t subdirectories, const PoolState& pool);

// In how many shares a thread gives away the directories it has yet to open, to threads that
// stand idle: fewer than 2 gives none away.
std::size_t SharesToLend(std::size_t unopened, const PoolState& pool);

// Whether a match the walk has met is handed to another thread, the walk going on at once, or
// begun by the walk itself, which goes on once what it began is done and what it shared out is
// queued. Handed on where a thread could take it, and removals wait on the device, or the work of
// the last match took longer than handing one over costs (last_took, in nanoseconds; -1 before any
// ended, which hands it on: the next is started while it goes on). Matches of a
// file or two, on a file system that keeps them in memory, take less: there threads that take turns
// at them only get in each other's way, and the walk removes them itself.
bool HandMatchOn(const PoolState& pool, long long last_took);

}  // namespace platform
