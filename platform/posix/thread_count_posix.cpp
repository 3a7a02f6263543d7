#include "platform/posix/thread_count_posix.h"

#include <algorithm>

namespace platform {

namespace {

constexpr unsigned kMostThreads = kMostWorkThreads;

// Where removals take this long on average, they wait on the device, not on the processor: a
// removal that only the processor serves takes a few microseconds, one that waits for a discard
// many times that.
constexpr auto kWaitsOnDevice = std::chrono::microseconds(20);
constexpr auto kProcessorBound = std::chrono::microseconds(10);

// Removals that are quick on average may still leave the processors idle for much of the time,
// where one in many waits long: on a disk that discards, a removed directory's blocks are discarded
// when it is let go, so that a directory of many empty files is many quick unlinks and one long
// one. Where removals in which the thread slept (and was not merely preempted) take kSleptShare or
// more of the time, at least kFewestSlept times in a window, twice as many threads as processors
// work: enough to keep the processors busy while up to half the time is slept. That is not tried
// first: a window's rate, over a few milliseconds there, varies more from one window to the next
// than what it would have to tell. Only where they slept for less than kAwakeShare of the time does
// a quick mean bring the threads back to one a processor.
constexpr double kSleptShare = 0.2;
constexpr double kAwakeShare = 0.05;
constexpr long long kFewestSlept = 2;

// More threads are kept only where they remove this much more in a second; where they did not,
// no more are tried for a while: kFirstHold windows, twice as many after each failure again, up
// to kLongestHold.
constexpr double kGain = 1.1;
constexpr unsigned kFirstHold = 4;
constexpr unsigned kLongestHold = 64;

}  // namespace

ThreadCount::ThreadCount(unsigned processors)
    : floor_(std::min(std::max(processors, 1u), kMostThreads)),
      threads_(floor_),
      next_hold_(kFirstHold) {}

void ThreadCount::Reset() {
  threads_ = floor_;
  trying_ = false;
  rate_before_ = 0;
  hold_ = 0;
  next_hold_ = kFirstHold;
}

unsigned ThreadCount::Decide(const RemovalWindow& window) {
  if (window.count <= 0) return threads_;
  const double rate = window.seconds > 0 ? static_cast<double>(window.count) / window.seconds : 0;
  const auto mean = std::chrono::nanoseconds(window.total_ns / window.count);
  const double slept_share = window.total_ns > 0 ? static_cast<double>(window.slept_ns) /
                                                       static_cast<double>(window.total_ns)
                                                 : 0;
  unsigned threads = threads_;
  if (trying_) {
    trying_ = false;
    if (rate < rate_before_ * kGain) {
      threads = std::max(floor_, threads / 2);
      hold_ = next_hold_;
      next_hold_ = std::min(kLongestHold, next_hold_ * 2);
    } else {
      next_hold_ = kFirstHold;
    }
  } else if (hold_ > 0) {
    --hold_;
  } else if (mean >= kWaitsOnDevice && threads < kMostThreads) {
    rate_before_ = rate;
    trying_ = true;
    threads = std::min(kMostThreads, threads * 2);
  }
  if (window.slept >= kFewestSlept && slept_share >= kSleptShare) {
    threads = std::max(threads, std::min(kMostThreads, 2 * floor_));
  } else if (mean < kProcessorBound && slept_share < kAwakeShare) {
    threads = floor_;
    trying_ = false;
  }
  threads_ = threads;
  return threads;
}

}  // namespace platform
