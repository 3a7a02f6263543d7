// How many threads a removal spreads over, decided from what its removals took: more than there
// are processors only where removals wait, and never for a thread that merely lost its processor.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/posix/thread_sleeps_posix.h"

namespace {

long Preemptions() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

void Spin(std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(ThreadSleeps, CountsAWaitButNotALostProcessor) {
  const long before = platform::ThreadSleeps();
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(platform::ThreadSleeps(), before);

  // Two threads that spin on one processor take turns at it: each is preempted, and neither
  // sleeps.
  cpu_set_t one;
  CPU_ZERO(&one);
  ASSERT_EQ(sched_getaffinity(0, sizeof one, &one), 0);
  std::size_t first = 0;
  while (!CPU_ISSET(first, &one)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  std::atomic<int> pinned{0};
  auto spinner = [&](long* sleeps, long* preemptions) {
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ++pinned;
    while (pinned < 2) {
    }
    const long sleeps_before = platform::ThreadSleeps();
    const long preemptions_before = Preemptions();
    Spin(std::chrono::milliseconds(200));
    *sleeps = platform::ThreadSleeps() - sleeps_before;
    *preemptions = Preemptions() - preemptions_before;
  };
  long sleeps[2] = {0, 0};
  long preemptions[2] = {0, 0};
  std::thread a(spinner, &sleeps[0], &preemptions[0]);
  std::thread b(spinner, &sleeps[1], &preemptions[1]);
  a.join();
  b.join();
  EXPECT_GT(preemptions[0] + preemptions[1], 0) << "the two spinners never took turns";
  EXPECT_EQ(sleeps[0], 0);
  EXPECT_EQ(sleeps[1], 0);
}

}  // namespace
