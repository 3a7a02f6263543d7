// When a directory whose entries are being removed is checked again (Recheck, placement_posix.h),
// told by the coarse clock, which is read without a system call and ticks every few milliseconds.
#include <time.h>

#include "platform/posix/placement_posix.h"

namespace platform {

Recheck::Recheck(long long checked_tick) : tick_(checked_tick) {}

long long Recheck::Tick() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec + 1;
}

bool Recheck::Due() {
  const long long now = Tick();
  if (++removals_ <= kRemovalsBetweenChecks && now == tick_) return false;
  removals_ = 1;
  tick_ = now;
  return true;
}

}  // namespace platform
