// How many threads a removal spreads over, decided from what its removals took: more than there
// are processors only where removals wait, and never for a thread that merely lost its processor.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/posix/removal_pool_for_tests_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/removal_windows_posix.h"
#include "platform/posix/thread_count_posix.h"
#include "platform/posix/thread_sleeps_posix.h"
#include "platform/posix/work_shares_posix.h"

namespace {

using std::chrono::microseconds;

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

// One window's removals: most quick, some long, of which some slept.
struct Window {
  unsigned long_slept;
  unsigned long_awake;
  microseconds long_took;
};

constexpr unsigned kRemovals = 512;  // a window

// Notes one window's removals, one by one, as the threads of a removal would.
template <typename Note>
void NoteWindow(const Window& window, Note note) {
  for (unsigned i = 0; i < kRemovals; ++i) {
    if (i < window.long_slept) {
      note(window.long_took, true);
    } else if (i < window.long_slept + window.long_awake) {
      note(window.long_took, false);
    } else {
      note(microseconds(3), false);
    }
  }
}

struct ThreadsCase {
  const char* name;
  std::vector<Window> windows;
  bool more_than_processors;  // after the last window
};

class Decision : public testing::TestWithParam<ThreadsCase> {};

// The decision alone, fed windows of made-up removal times, for machines of several sizes.
TEST_P(Decision, MoreThreadsOnlyWhereRemovalsWait) {
  for (unsigned processors : {1u, 2u, 16u}) {
    platform::ThreadCount count(processors);
    platform::RemovalWindows windows;
    for (const Window& window : GetParam().windows) {
      NoteWindow(window, [&](microseconds took, bool slept) {
        if (windows.Add(took, slept)) count.Decide(windows.Take());
      });
    }
    EXPECT_EQ(count.Threads(), GetParam().more_than_processors ? 2 * processors : processors)
        << processors << " processors";
  }
}

const ThreadsCase kThreadsCases[] = {
    {"Quick", {{0, 0, microseconds(0)}}, false},
    // A directory of 100 empty files on a disk that discards: a hundred quick unlinks, and the
    // directory's removal sleeps on the device.
    {"OneInAHundredSleeps", {{5, 0, microseconds(300)}}, true},
    // The same times, but the threads were preempted, not asleep: more threads would only take
    // turns at the same processors.
    {"OneInAHundredPreempted", {{0, 5, microseconds(300)}}, false},
    {"ASingleLongSleep", {{1, 0, microseconds(5000)}}, false},
    {"LongOnAverage", {{0, 512, microseconds(100)}}, true},
    {"SleepsThenQuickAgain", {{5, 0, microseconds(300)}, {0, 0, microseconds(0)}}, false},
};

INSTANTIATE_TEST_SUITE_P(Threads, Decision, testing::ValuesIn(kThreadsCases),
                         [](const testing::TestParamInfo<ThreadsCase>& param) {
                           return std::string(param.param.name);
                         });

// The pool hands what its threads note to the decision, and lets as many threads work as it
// says.
TEST(WorkPool, LetsWorkAsManyThreadsAsTheDecisionSays) {
  platform::SetWorkThreads(0);
  const std::size_t processors = platform::WorkThreads();
  NoteWindow({0, kRemovals, microseconds(100)},
             [](microseconds took, bool slept) { platform::NoteRemoval(took, slept); });
  EXPECT_EQ(platform::WorkThreads(), std::min<std::size_t>(32, 2 * processors));
  EXPECT_TRUE(platform::WorkWaitsOnDevice() || processors >= 32);
  platform::SetWorkThreads(0);
  EXPECT_EQ(platform::WorkThreads(), processors);
  EXPECT_FALSE(platform::WorkWaitsOnDevice());
}

// How work is shared, over pools of every kind: every file and subdirectory goes in some piece of
// work, no piece is empty, and nothing is given to threads that could not take it.
TEST(WorkShares, CoverAllTheWorkAndOnlyGoWhereThreadsCanTakeThem) {
  for (bool waits : {false, true}) {
    for (std::size_t threads : {1u, 2u, 4u, 32u}) {
      for (std::size_t free_places : {0u, 1u, 3u}) {
        for (std::size_t awake : {0u, 1u}) {
          const platform::PoolState pool{waits, threads, free_places, awake};
          for (std::size_t count : {0u, 1u, 2u, 7u, 8u, 100u, 511u, 512u, 100000u}) {
            SCOPED_TRACE(testing::Message()
                         << "waits " << waits << ", threads " << threads << ", free " << free_places
                         << ", awake " << awake << ", count " << count);
            const std::size_t chunk = platform::FilesChunk(count, pool);
            ASSERT_GE(chunk, 1u);
            if (!waits) {
              EXPECT_LE((count + chunk - 1) / chunk, std::max<std::size_t>(threads, 1));
            }
            const std::size_t shares = platform::SubdirectoryShares(count, pool);
            EXPECT_LE(shares, count);
            EXPECT_EQ(shares, waits ? count : std::min(count, threads));
            const std::size_t lent = platform::SharesToLend(count, pool);
            EXPECT_LE(lent, count);
            if (free_places == 0 || count < 2 || (!waits && awake == 0)) {
              EXPECT_LT(lent, 2u);
            }
          }
        }
      }
    }
  }
}

}  // namespace
