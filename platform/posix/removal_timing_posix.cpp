#include "platform/posix/removal_timing_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/thread_sleeps_posix.h"

namespace platform {

namespace {

// Each removal counts for no more than kLongest, so that a thread that lost its processor for a
// while in the midst of one sways nothing; and a window is kWindow removals.
constexpr auto kLongest = std::chrono::milliseconds(1);
constexpr long long kWindow = 512;

constexpr auto kLongDirectoryRemoval = std::chrono::microseconds(20);
constexpr unsigned kSleepSampleEvery = 16;

thread_local bool last_was_long = false;
thread_local unsigned unasked = 0;

}  // namespace

int TimedUnlink(int dir_fd, const std::string& name, int flags) {
  auto start = std::chrono::steady_clock::now();
  int result = unlinkat(dir_fd, name.c_str(), flags);
  int error = errno;
  NoteRemoval(std::chrono::steady_clock::now() - start);
  errno = error;
  return result;
}

SleepWatch::SleepWatch() {
  if (last_was_long || ++unasked >= kSleepSampleEvery) {
    unasked = 0;
    before_ = ThreadSleeps();
  }
}

bool SleepWatch::Slept(std::chrono::nanoseconds took) {
  last_was_long = took >= kLongDirectoryRemoval;
  return before_ >= 0 && ThreadSleeps() > before_;
}

bool RemovalWindows::Add(std::chrono::nanoseconds took, bool slept) {
  const long long counted = std::min<std::chrono::nanoseconds>(took, kLongest).count();
  total_ns_ += counted;
  if (slept) {
    slept_ns_ += counted;
    ++slept_;
  }
  return ++count_ >= kWindow;
}

RemovalWindow RemovalWindows::Take() {
  RemovalWindow window;
  window.count = count_.exchange(0);
  window.total_ns = total_ns_.exchange(0);
  window.slept = slept_.exchange(0);
  window.slept_ns = slept_ns_.exchange(0);
  if (window.count <= 0) return window;
  const auto now = std::chrono::steady_clock::now();
  window.seconds = std::chrono::duration<double>(now - start_).count();
  start_ = now;
  return window;
}

void RemovalWindows::Clear() {
  count_ = 0;
  total_ns_ = 0;
  slept_ = 0;
  slept_ns_ = 0;
}

}  // namespace platform
