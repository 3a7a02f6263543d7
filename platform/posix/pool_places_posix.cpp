// How the removal pool's threads hold their places (pool_places_posix.h).
#include "platform/posix/pool_places_posix.h"

#include <algorithm>

namespace platform {

namespace {

unsigned Within(std::size_t count, unsigned most) {
  return count < most ? static_cast<unsigned>(count) : most;
}

}  // namespace

// Wakes no more than the queued pieces, the free places under limit and the idle helpers not yet
// signaled: with limit 4, taken 3, idle 2 and queued 5, one is woken.
unsigned PoolPlaces::WakeIdle(std::size_t queued, unsigned limit) {
  const unsigned taken = Taken();
  const unsigned free = taken < limit ? limit - taken : 0;
  const unsigned idle_unwoken = idle_ > signaled_ ? idle_ - signaled_ : 0;
  const unsigned wake = Within(queued, std::min(free, idle_unwoken));
  signaled_ += wake;
  return wake;
}

// Covers the pieces the woken helpers leave over: queued 5, woken 1, limit 4, taken 2 gives
// Within(4, 2) = 2.
unsigned PoolPlaces::NewWanted(std::size_t queued, unsigned woken, unsigned limit) const {
  const unsigned taken = Taken();
  if (queued <= woken || taken >= limit) return 0;
  return Within(queued - woken, limit - taken);
}

// The place moves from starting_ or signaled_ to working_, so Taken() is unchanged.
void PoolPlaces::Runs(bool new_helper) {
  if (new_helper) {
    --starting_;
  } else {
    --signaled_;
  }
  ++working_;
}

unsigned PoolPlaces::Free(std::size_t queued_seen, unsigned limit) const {
  // A queue seen non-empty leaves no place free.
  if (queued_seen > 0) return 0;
  const unsigned taken = working_.load() + signaled_.load() + starting_.load();
  return taken < limit ? limit - taken : 0;
}

}  // namespace platform
