#include "platform/posix/work_shares_posix.h"

#include <algorithm>

namespace platform {

namespace {

// Files unlinked as one piece of work where unlinks wait on the device, so that as many as pay
// are in flight. Where they do not, only a batch of at least kShareFiles is shared out, in one
// share for each thread: even in one directory, what an unlink frees is freed outside the
// directory's lock, so that threads gain there too.
constexpr std::size_t kChunk = 128;
constexpr std::size_t kShareFiles = 512;

// Directories a thread must still have to open before it lends half of them to an idle thread
// where the processors bound the work.
constexpr std::size_t kLendAtLeast = 8;

// What the work of a match must have taken, in nanoseconds, for the next to be worth handing to
// another thread: a few times what waking one and handing it over cost.
constexpr long long kWorthHandingOn = 20000;

}  // namespace

std::size_t FilesChunk(std::size_t files, const PoolState& pool) {
  if (pool.waits_on_device) return kChunk;
  if (files < kShareFiles) return std::max<std::size_t>(files, 1);
  const std::size_t threads = std::max<std::size_t>(pool.threads, 1);
  return (files + threads - 1) / threads;
}

// Where the work is bound by the processors, as many shares as there are threads: a share is
// worth waking a thread for, a small directory is not. Where unlinks wait on the device, every
// subdirectory is a share of its own, so that as many as pay are in flight.
std::size_t SubdirectoryShares(std::size_t subdirectories, const PoolState& pool) {
  if (pool.waits_on_device) return subdirectories;
  return std::min(subdirectories, pool.threads);
}

// Only while threads that may work stand idle (more were allowed since this thread took its
// share, or they ran out of their own). Where unlinks wait on the device, each directory but
// the next goes, as a batch's subdirectories would be shared out now. Where the processors bound
// the work, half of them, and only to a thread still awake for more and where kLendAtLeast are
// left: a thread slowed for a while (its processor taken by the kernel's freeing of what was
// removed, say) would else leave the other idle to the end of a large match, while lending a few
// small directories at a time, to threads that have to be woken, wakes them for little.
std::size_t SharesToLend(std::size_t unopened, const PoolState& pool) {
  if (unopened < 2 || pool.places_free == 0) return 0;
  if (pool.waits_on_device) return unopened;
  if (unopened >= kLendAtLeast && pool.awake_idle > 0) return 2;
  return 0;
}

bool HandMatchOn(const PoolState& pool, long long last_took) {
  if (pool.places_free == 0) return false;
  return pool.waits_on_device || last_took < 0 || last_took >= kWorthHandingOn;
}

}  // namespace platform
