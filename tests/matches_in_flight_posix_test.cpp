// Matches removed side by side while the walk goes on: the walk hands each over and goes on where
// descriptors go round, and waits for each where they do not; a walk that runs out of descriptors
// while removals hold some waits for them and tries again; however many matches there are, few wait
// at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"
#include "platform/posix/removal_pool_for_tests_posix.h"
#include "platform/posix/removals_in_flight_posix.h"
#include "support/run.h"
#include "support/tree.h"
#include "sweep/sweep.h"

namespace {

using test::ListTree;
using test::MakeTree;
using test::TempFolder;

struct SideBySideCase {
  const char* name;
  rlim_t open_files;  // the limit on open files for the sweep; 0 leaves it as it is
  bool side_by_side;  // whether matches are handed to other threads, a second while the first waits
};

void PrintTo(const SideBySideCase& c, std::ostream* os) {
  *os << c.name;
}

class SideBySide : public testing::TestWithParam<SideBySideCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit_), 0);
    platform::SetWorkThreads(2);
  }
  void TearDown() override {
    platform::SetRemovalHook(platform::RemovalInstant::kOpened, nullptr);
    platform::SetWorkThreads(0);
    setrlimit(RLIMIT_NOFILE, &limit_);
  }

 private:
  rlimit limit_{};
};

// Each match holds a few hundred files, more than is worth removing on the walk's thread alone. The
// first removal on another thread stops at its first directory until another match's removal has
// opened one of its own, on any thread, or a second has passed: only a walk that went on while the
// first was in removal can have come to another match by then. Where it waits for each removal, it
// does each itself.
TEST_P(SideBySide, TheWalkGoesOnWhereDescriptorsGoRound) {
  const SideBySideCase& c = GetParam();
  TempFolder work;
  std::vector<std::string> entries = {"keep/f"};
  for (const char* folder : {"a", "b", "c", "e"}) {
    for (int f = 0; f < 300; ++f) {
      entries.push_back(std::string(folder) + "/obj/d/f" + std::to_string(f));
    }
  }
  MakeTree(work.path(), entries);
  const std::thread::id walk = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable opened;
  std::set<std::string> seen;
  bool handed_on = false;
  bool others_seen = false;
  platform::SetRemovalHook(platform::RemovalInstant::kOpened, [&](const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    seen.insert(path);
    opened.notify_all();
    if (std::this_thread::get_id() == walk || handed_on) return;
    handed_on = true;
    const std::size_t before = seen.size();
    others_seen =
        opened.wait_for(lock, std::chrono::seconds(1), [&] { return seen.size() > before; });
  });
  if (c.open_files != 0) {
    rlimit low{c.open_files, c.open_files};
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    low.rlim_max = now.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  }

  testing::internal::CaptureStderr();
  SweepFolder(work.str(), "obj");
  platform::FinishCommands();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "");
  EXPECT_EQ(handed_on, c.side_by_side);
  EXPECT_EQ(others_seen, c.side_by_side) << testing::PrintToString(seen);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(platform::RemovalsInFlight(), 0u);
  EXPECT_EQ(ListTree(work.path()),
            (std::vector<std::string>{"a/", "b/", "c/", "e/", "keep/", "keep/f"}));
}

const SideBySideCase kSideBySideCases[] = {
    {"AsItIs", 0, true},
    // Too few for the walk's own and those of more than one removal at a time.
    {"FewOpenFiles", 128, false},
};

INSTANTIATE_TEST_SUITE_P(Matches, SideBySide, testing::ValuesIn(kSideBySideCases),
                         [](const testing::TestParamInfo<SideBySideCase>& param) {
                           return std::string(param.param.name);
                         });

// An open that runs out of descriptors while removals are in flight is made again once they are
// over, and only then; with none in flight, its failure stands.
TEST(OpenMakingRoom, TriesAgainOnceTheRemovalsInFlightAreOver) {
  struct Case {
    const char* name;
    bool in_flight;
    int error;      // of the first open
    int calls;      // opens made
    bool succeeds;  // in the end
  } cases[] = {
      {"OutOfDescriptorsWhileOneIsInFlight", true, EMFILE, 2, true},
      {"OutOfDescriptorsWithNoneInFlight", false, EMFILE, 1, false},
      {"AnotherErrorWhileOneIsInFlight", true, ENOENT, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> ended{!c.in_flight};
    std::thread removal;
    if (c.in_flight) {
      platform::RemovalStarted(1);
      removal = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
        platform::RemovalEnded(0);
      });
    }
    int calls = 0;
    bool ended_before_retry = true;
    const int fd = platform::OpenMakingRoom([&] {
      if (++calls > 1) {
        ended_before_retry = ended.load();
        return 7;
      }
      errno = c.error;
      return -1;
    });
    // Whatever the open did, the removal is over before the case ends.
    platform::WaitForRemovals(0);
    if (removal.joinable()) removal.join();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(fd >= 0, c.succeeds);
    EXPECT_TRUE(ended_before_retry);
    EXPECT_EQ(platform::RemovalsInFlight(), 0u);
  }
}

// However many matches the walk meets, what it holds for each is let go when its removal ends, and
// only so many wait for their removal at a time: 20,000 matches are removed in a few MiB.
TEST(ManyMatches, MemoryStaysSmall) {
  TempFolder work;
  std::vector<std::string> entries = {"keep/f"};
  for (int i = 0; i < 20000; ++i) {
    for (int f = 0; f < 2; ++f) {
      entries.push_back("p" + std::to_string(i) + "/obj/f" + std::to_string(f));
    }
  }
  MakeTree(work.path(), entries);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  std::vector<std::string> left = ListTree(work.path());
  EXPECT_EQ(left.size(), 20002u);
  EXPECT_EQ(std::count_if(
                left.begin(), left.end(),
                [](const std::string& entry) { return entry.find("obj") != std::string::npos; }),
            0);
  // A sanitizer's own memory is no measure of the program's.
  if (std::getenv("VANTRIM_SANITIZED") != nullptr) return;
  EXPECT_GT(outcome.peak_kib, 0);
  EXPECT_LT(outcome.peak_kib, 8 * 1024);
}

}  // namespace
