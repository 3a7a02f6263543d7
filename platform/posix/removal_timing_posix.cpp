/*
 * Times each unlinkat for the pool, keeping its errno. SleepWatch reads the thread's sleep count
 * for every directory while the last one was long, and otherwise for one in 16.
 */
#include "platform/posix/removal_timing_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/thread_sleeps_posix.h"

namespace platform {

namespace {

constexpr auto kLongDirectoryRemoval = std::chrono::microseconds(20);
constexpr unsigned kSleepSampleEvery = 16;

thread_local bool last_was_long = false;
thread_local unsigned unasked = 0;

}  // namespace

int TimedUnlink(int dir_fd, const std::string& name, int flags) {
  auto start = std::chrono::steady_clock::now();
  int result = unlinkat(dir_fd, name.c_str(), flags);
  // Saved because NoteRemoval and the clock may change errno before the caller reads it.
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
  // before_ stays -1 where the constructor did not sample, so Slept is then false.
  return before_ >= 0 && ThreadSleeps() > before_;
}

}  // namespace platform
