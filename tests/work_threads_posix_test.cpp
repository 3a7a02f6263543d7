// How many threads a removal spreads over, decided from how many removals a second each count of
// threads gets through; and how its work is shared among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/posix/pool_places_posix.h"
#include "platform/posix/removal_pool_for_tests_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/removal_windows_posix.h"
#include "platform/posix/thread_count_posix.h"
#include "platform/posix/work_shares_posix.h"

namespace {

// A made-up file system: how many removals a second it serves with so many threads at work.
using Model = std::function<double(unsigned threads)>;

double Linear(unsigned threads) {
  return 1000.0 * threads;
}

// Runs windows of removals on model, a window of 512 removals at a time, and returns the thread
// count of each window. noise makes every other window's rate a little faster, the rest a little
// slower.
std::vector<unsigned> RunWindows(platform::ThreadCount& count, const Model& model, int windows,
                                 double noise = 0) {
  std::vector<unsigned> counts;
  for (int i = 0; i < windows; ++i) {
    const unsigned threads = count.Threads();
    counts.push_back(threads);
    const double rate = model(threads) * (i % 2 == 0 ? 1 + noise : 1 - noise);
    count.Decide(platform::RemovalWindow{512, 512 / rate});
  }
  return counts;
}

// How many windows of the last ones ran with threads.
long CountOf(const std::vector<unsigned>& counts, std::size_t last, unsigned threads) {
  return std::count(counts.end() - static_cast<std::ptrdiff_t>(last), counts.end(), threads);
}

struct ModelCase {
  const char* name;
  Model model;
  unsigned best;
};

class Decision : public testing::TestWithParam<ModelCase> {};

// Whatever the machine, the count found is the one that removes the most, the fewer where more
// remove no more, and it is kept: most of the later windows run with it, the rest are the searches
// that check that it still holds.
TEST_P(Decision, FindsAndKeepsTheCountThatRemovesTheMost) {
  for (unsigned processors : {1u, 2u, 4u, 16u}) {
    for (double noise : {0.0, 0.04}) {
      SCOPED_TRACE(testing::Message() << processors << " processors, noise " << noise);
      const unsigned best = GetParam().best;
      platform::ThreadCount count(processors);
      const std::vector<unsigned> counts = RunWindows(count, GetParam().model, 300, noise);
      EXPECT_EQ(counts.back(), best);
      EXPECT_GE(CountOf(counts, 200, best), 160);
    }
  }
}

const ModelCase kModels[] = {
    // A FUSE server or a disk that waits for each discard: every thread more is served as well.
    {"ThirtyTwoWin", Linear, 32},
    // A file system whose removals take turns at its locks: each thread more slows the others.
    {"OneWins", [](unsigned t) { return 1000.0 / (1 + 0.3 * (t - 1)); }, 1},
    // Each doubling removes a quarter more, and together three times as many.
    {"GainsOfEveryDoublingAddUp", [](unsigned t) { return 1000.0 * std::pow(1.25, std::log2(t)); },
     32},
    // More threads remove no more (a deep chain, one directory at a time): one is kept.
    {"OneWhereMoreRemoveNoMore", [](unsigned) { return 1000.0; }, 1},
};

INSTANTIATE_TEST_SUITE_P(Threads, Decision, testing::ValuesIn(kModels),
                         [](const testing::TestParamInfo<ModelCase>& param) {
                           return std::string(param.param.name);
                         });

// As many threads as there are processors win where the processors serve the removals.
TEST(Decision, AsManyAsThereAreProcessorsWhereTheyServeTheRemovals) {
  for (unsigned processors : {1u, 2u, 4u, 16u}) {
    platform::ThreadCount count(processors);
    const std::vector<unsigned> counts = RunWindows(
        count, [&](unsigned t) { return 1000.0 * std::min(t, processors); }, 300);
    EXPECT_EQ(counts.back(), processors);
    EXPECT_GE(CountOf(counts, 200, processors), 160) << processors << " processors";
  }
}

// A file system that hands each removal's work to threads of its own and makes the removals wait
// for them only once they fall behind: more threads look faster for the first windows after each
// change and are slower from then on; fewer threads pay for the backlog of more for a window.
// One thread is found and kept.
TEST(Decision, OneWhereMoreLookFasterOnlyAtFirst) {
  for (unsigned processors : {1u, 2u, 4u, 16u}) {
    unsigned last = 0;
    int windows_at_it = 0;
    const Model deferred = [&](unsigned t) {
      const bool fewer = t < last;
      windows_at_it = t == last ? windows_at_it + 1 : 0;
      last = t;
      if (fewer && windows_at_it == 0) return 500.0;
      if (t > 1 && windows_at_it < 3) return 1000.0 + 300.0 * std::log2(t);
      return 1000.0 / (1 + 0.5 * (t - 1));
    };
    platform::ThreadCount count(processors);
    const std::vector<unsigned> counts = RunWindows(count, deferred, 300);
    EXPECT_GE(CountOf(counts, 200, 1), 160)
        << processors << " processors " << testing::PrintToString(counts);
  }
}

// Where more threads pay, they are reached within a few windows: one doubling a window.
TEST(Decision, RampsUpAWindowADoublingWhereMorePay) {
  platform::ThreadCount count(2);
  const std::vector<unsigned> counts = RunWindows(count, Linear, 8);
  EXPECT_EQ(counts.back(), 32u) << testing::PrintToString(counts);
}

// The work changes midway (a large match after many small ones, another file system): the count
// is found again, within a few windows, both ways.
TEST(Decision, FindsTheCountAgainWhenTheWorkChanges) {
  const Model one_wins = [](unsigned t) { return 1000.0 / (1 + 0.3 * (t - 1)); };
  platform::ThreadCount count(2);
  std::vector<unsigned> counts = RunWindows(count, one_wins, 50);
  EXPECT_EQ(counts.back(), 1u);
  // A faster file system: rates change by more than half, and more threads pay there.
  counts = RunWindows(
      count, [](unsigned t) { return 5000.0 * t; }, 12);
  EXPECT_EQ(counts.back(), 32u) << testing::PrintToString(counts);
  counts = RunWindows(
      count, [](unsigned t) { return 100.0 / (1 + 0.3 * (t - 1)); }, 12);
  EXPECT_EQ(counts.back(), 1u) << testing::PrintToString(counts);
}

// The pool hands the windows of removals its threads count to the decision, and lets as many
// threads work as it says: after the first window of a removal, it tries more.
TEST(WorkPool, LetsWorkAsManyThreadsAsTheDecisionSays) {
  platform::SetWorkThreads(0);
  const std::size_t start = platform::PoolNow().threads;
  platform::RunWork(
      [] {
        for (int i = 0; i < 64; ++i) platform::NoteRemoval();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int i = 0; i < 64; ++i) platform::NoteRemoval();
      },
      [] { return true; });
  EXPECT_EQ(platform::PoolNow().threads, std::min<std::size_t>(2 * start, 32));
  platform::SetWorkThreads(0);
  EXPECT_EQ(platform::PoolNow().threads, start);
  EXPECT_FALSE(platform::PoolNow().waits_on_device);
}

// Queued work wakes idle helpers first and then wants new ones, never more than there are pieces
// or places under the limit, counting those already woken or starting; a limit lowered below the
// threads at work wakes and starts none.
TEST(PoolPlaces, WakeAndStartOnlyAsManyAsMayWork) {
  struct Case {
    const char* name;
    unsigned idle, woken_before, starting, working;
    std::size_t queued;
    unsigned limit;
    unsigned wake, new_ones;
  };
  const Case cases[] = {
      {"idle ones first", 1, 0, 0, 1, 5, 4, 1, 2},
      {"no more than the limit", 3, 0, 0, 1, 5, 2, 1, 0},
      {"no more than the pieces", 2, 0, 0, 1, 1, 4, 1, 0},
      {"none idle", 0, 0, 0, 1, 5, 4, 0, 3},
      {"those woken before hold places", 3, 2, 0, 1, 5, 8, 1, 4},
      {"those starting hold places", 0, 0, 2, 1, 5, 4, 0, 1},
      {"the limit lowered below those at work", 2, 0, 0, 3, 5, 2, 0, 0},
  };
  for (const Case& c : cases) {
    platform::PoolPlaces places;
    for (unsigned i = 0; i < c.idle; ++i) places.Idle();
    for (unsigned i = 0; i < c.starting; ++i) places.Starting();
    for (unsigned i = 0; i < c.working; ++i) places.Works();
    ASSERT_EQ(places.WakeIdle(c.woken_before, c.woken_before + c.working), c.woken_before);
    const unsigned wake = places.WakeIdle(c.queued, c.limit);
    EXPECT_EQ(wake, c.wake) << c.name;
    EXPECT_EQ(places.NewWanted(c.queued, wake, c.limit), c.new_ones) << c.name;
  }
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

// A match is handed to another thread only where one could take it, and it is worth it: where
// removals wait on the device, or the last match's work took longer than a hand-over costs, or
// none has ended yet to tell. Matches of a file or two on a file system in memory stay on the walk.
TEST(WorkShares, AMatchIsHandedOnOnlyWhereAThreadCanTakeItAndItPays) {
  struct Case {
    const char* name;
    bool waits;
    std::size_t free_places;
    long long last_took;  // nanoseconds; -1: none ended yet
    bool handed_on;
  } cases[] = {
      {"NoThreadFree", true, 0, 1000000, false},         {"NoneEndedYet", false, 1, -1, true},
      {"LastWasSmall", false, 1, 5000, false},           {"LastWasLarge", false, 2, 200000, true},
      {"SmallButWaitsOnTheDevice", true, 1, 5000, true},
  };
  for (const Case& c : cases) {
    const platform::PoolState pool{c.waits, 4, c.free_places, 0};
    EXPECT_EQ(platform::HandMatchOn(pool, c.last_took), c.handed_on) << c.name;
  }
}

}  // namespace
