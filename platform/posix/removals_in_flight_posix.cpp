#include "platform/posix/removals_in_flight_posix.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/posix/removal_pool_posix.h"

namespace platform {

namespace {

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

// Changed under the guard, together with the pool's removal time and cap; read without it.
std::atomic<std::size_t> in_flight{0};
std::atomic<long long> last_took{-1};

}  // namespace

void RemovalStarted(std::size_t threads) {
  std::lock_guard<std::mutex> lock(Guard());
  if (in_flight++ == 0) RemovalBegins();
  CapWorkThreads(static_cast<unsigned>(threads));
}

void RemovalEnded(long long took) {
  last_took = took;
  {
    std::lock_guard<std::mutex> lock(Guard());
    if (--in_flight == 0) {
      RemovalEnds();
      CapWorkThreads(0);
    }
  }
  // After the count fell, so that a walk that waits sees it when it looks.
  SignalWorkOver();
}

long long LastRemovalTook() {
  return last_took.load();
}

std::size_t RemovalsInFlight() {
  return in_flight.load();
}

void WaitForRemovals(std::size_t most) {
  if (in_flight.load() <= most) return;
  RunWork([] {}, [most] { return in_flight.load() <= most; });
}

bool MadeRoomForAnOpen() {
  if (errno != EMFILE || in_flight.load() == 0) return false;
  WaitForRemovals(0);
  return true;
}

}  // namespace platform
