// Depth and the limit on open files: trees deeper than any path, any stack and the descriptors a
// process may hold, walked and removed all the same, or stopped with a line that says where.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/descriptor_share_posix.h"
#include "platform/posix/descriptor_wait_posix.h"
#include "platform/posix/removal_pool_for_tests_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "support/deep_tree_posix.h"
#include "support/run.h"
#include "support/tree.h"
#include "sweep/sweep.h"

namespace {

using test::ExistsAt;
using test::ListTree;
using test::MakeChain;
using test::MakeTree;
using test::OpenChainEnd;
using test::TempFolder;

std::string RunAndCaptureErrors(const std::string& command) {
  testing::internal::CaptureStderr();
  platform::RunCommandLine(command);
  platform::FinishCommands();
  return testing::internal::GetCapturedStderr();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs work on a thread of its own with a stack of stack_bytes, and waits for it.
void RunOnSmallStack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

TEST(Removal, TreeDeeperThanThePathLimitGoesWhole) {
  TempFolder work;
  MakeTree(work.path(), {"obj/", "keep/"});
  const int depth = PATH_MAX;  // two bytes a level: twice the longest path the system takes
  ASSERT_TRUE(MakeChain(work.str() + "/obj", depth));

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "\"/\"obj");

  EXPECT_EQ(err, "");
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"keep/"}));
}

TEST(Removal, DeepTreeNeedsNoMoreDescriptorsThanALowLimit) {
  TempFolder work;
  MakeTree(work.path(), {"obj/"});
  ASSERT_TRUE(MakeChain(work.str() + "/obj", 500));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");

  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(ListTree(work.path()).empty());
}

// Every level of the walk holds a listing; a deep tree must not run out of descriptors before
// its matches are found.
TEST(Sweep, MatchBelowTheSoftDescriptorLimitIsFound) {
  TempFolder work;
  const int depth = 300;
  std::string chain;
  for (int i = 0; i < depth; ++i) chain += "d/";
  MakeTree(work.path(), {chain + "obj/f"});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max < 2 * depth) GTEST_SKIP() << "hard descriptor limit too low";
  rlimit low = saved;
  low.rlim_cur = depth / 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(std::filesystem::exists(work.path() / (chain + "obj")));
  EXPECT_TRUE(std::filesystem::is_directory(work.path() / chain));
}

// A chain far deeper than a small stack could recurse, with a file at its bottom that cannot go:
// the line that names it is built without recursion, and the match is named too. One thread, on
// a stack of 1 MiB, does all of the removal.
TEST(Removal, DeepChainWithAnEntryThatStaysIsNamedOnASmallStack) {
  TempFolder work;
  MakeTree(work.path(), {"obj/"});
  constexpr int kDepth = 30000;
  ASSERT_TRUE(MakeChain(work.str() + "/obj", kDepth));
  int bottom = OpenChainEnd(work.str() + "/obj", kDepth);
  ASSERT_GE(bottom, 0);
  const bool immutable = test::SetImmutable(bottom, "bottom", true);
  // Without the mark (not root, or no such mark here), a folder that may not be written to keeps
  // its file from an unprivileged removal.
  if (!immutable) {
    if (geteuid() == 0) GTEST_SKIP() << "root without immutable files";
    ASSERT_EQ(fchmod(bottom, 0555), 0);
  }

  std::string err;
  platform::SetWorkThreads(1);
  RunOnSmallStack(1 << 20, [&] { err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj"); });
  platform::SetWorkThreads(0);

  std::string chain = work.str() + "/obj";
  for (int i = 0; i < kDepth; ++i) chain += "/d";
  const std::string reason = immutable ? "Operation not permitted" : "Permission denied";
  EXPECT_EQ(Lines(err), (std::vector<std::string>{
                            "rd: " + chain + "/bottom: " + reason,
                            "rd: " + work.str() +
                                "/obj: left in place, as not everything in it could be removed"}));
  EXPECT_TRUE(ExistsAt(bottom, "bottom"));
  if (immutable) test::SetImmutable(bottom, "bottom", false);
  fchmod(bottom, 0755);
  close(bottom);
  EXPECT_EQ(RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj"), "");
  EXPECT_TRUE(ListTree(work.path()).empty());
}

// The walk goes by descriptors, one name at a time: the length of its paths does not limit it.
TEST(Sweep, MatchBelowAWalkLongerThanThePathLimitIsRemoved) {
  TempFolder work;
  const std::string name(200, 'd');
  const int depth = PATH_MAX / 200 + 5;
  ASSERT_TRUE(MakeChain(work.str(), depth, name));
  int bottom = OpenChainEnd(work.str(), depth, name);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(mkdirat(bottom, "obj", 0755), 0);
  ASSERT_EQ(mkdirat(bottom, "keep", 0755), 0);
  close(bottom);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  bottom = OpenChainEnd(work.str(), depth, name);
  ASSERT_GE(bottom, 0);
  EXPECT_FALSE(ExistsAt(bottom, "obj"));
  EXPECT_TRUE(ExistsAt(bottom, "keep"));
  EXPECT_TRUE(ExistsAt(bottom, "bottom"));
  close(bottom);
}

// Under a limit of 20 descriptors: a match 2,000 levels deep is removed all the same, and a walk
// deeper than the limit allows says where it had to stop.
TEST(Sweep, DeepMatchIsRemovedUnderADescriptorLimitOfTwenty) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  TempFolder work;
  MakeTree(work.path(), {"src/obj/", "keep/"});
  ASSERT_TRUE(MakeChain(work.str() + "/src/obj", 2000));
  std::string chain;
  for (int i = 0; i < 30; ++i) chain += "d/";
  MakeTree(work.path(), {"walk/" + chain + "obj/f"});

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                                           {"/usr/bin/prlimit", "--nofile=20:20"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "usage: Vantrim mainfolder wanted_dir\n");
  const std::string stop_line = "Vantrim: cannot list " + work.str() + "/walk/";
  EXPECT_EQ(outcome.err.rfind(stop_line, 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(": Too many open files\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "src/obj"));
  EXPECT_TRUE(std::filesystem::exists(work.path() / "keep"));
}

// The walk is a recursion, a level a folder: on a stack limited to 1 MiB, a match below 8,000
// levels is found all the same, for the walk runs on a stack of its own.
TEST(Sweep, WalkDeeperThanTheDefaultStackFindsItsMatch) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  constexpr int kDepth = 8000;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < kDepth + 100) GTEST_SKIP() << "hard descriptor limit too low";
  TempFolder work;
  ASSERT_TRUE(MakeChain(work.str(), kDepth));
  int bottom = OpenChainEnd(work.str(), kDepth);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(mkdirat(bottom, "obj", 0755), 0);
  ASSERT_EQ(mkdirat(bottom, "keep", 0755), 0);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                                           {"/usr/bin/prlimit", "--stack=1048576"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(ExistsAt(bottom, "obj"));
  EXPECT_TRUE(ExistsAt(bottom, "keep"));
  close(bottom);
  // Quicker than the standard library's paths, which are rebuilt for each level.
  EXPECT_EQ(RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/d"), "");
}

// A match wide and deep, under a limit of 16 open files: three of them are the console's, a few
// the walk's, and the removal's threads share what is left; it goes whole, with nothing said.
TEST(Removal, WideAndDeepMatchGoesWholeUnderADescriptorLimitOfSixteen) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  TempFolder work;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> tree = {"src/keep/"};
    std::vector<std::string> level = {"src/obj"};
    for (int depth = 0; depth < 7; ++depth) {
      std::vector<std::string> below;
      for (const std::string& folder : level) {
        tree.push_back(folder + "/f");
        for (int i = 0; i < 3; ++i) below.push_back(folder + "/n" + std::to_string(i));
      }
      level = below;
    }
    for (const std::string& folder : level) tree.push_back(folder + "/f");
    MakeTree(work.path(), tree);

    test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                                             {"/usr/bin/prlimit", "--nofile=16:16"});

    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.err, "") << "round " << round;
    ASSERT_EQ(ListTree(work.path()), (std::vector<std::string>{"src/", "src/keep/"}));
  }
}

// Where the process holds more descriptors than a removal counted on (inherited ones, say), a
// thread that finds none free waits for the other threads to give theirs back, and the match
// still goes whole, with nothing said.
TEST(Removal, AThreadOutOfDescriptorsWaitsForTheOthersToGiveTheirsBack) {
  TempFolder work;
  std::vector<std::string> tree = {"keep/"};
  for (int branch = 0; branch < 6; ++branch) {
    std::string path = "obj/b" + std::to_string(branch);
    for (int depth = 0; depth < 12; ++depth) {
      path += "/d";
      tree.push_back(path + "/f");
    }
  }
  MakeTree(work.path(), tree);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  platform::SetWorkThreads(2);

  testing::internal::CaptureStderr();
  // Every descriptor taken but four: fewer than the two threads may hold at once, so that each
  // runs out at times and must wait for the other.
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  ASSERT_GT(taken.size(), 4u) << "no descriptors to take";
  for (int i = 0; i < 4 && !taken.empty(); ++i) {
    close(taken.back());
    taken.pop_back();
  }
  platform::RunCommandLine("rd /S /Q \"" + work.str() + "/obj");
  platform::FinishCommands();
  for (int fd : taken) close(fd);
  std::string err = testing::internal::GetCapturedStderr();

  platform::SetWorkThreads(0);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"keep/"}));
}

// The program is started with nearly every descriptor the limit allows already taken (inherited
// from its parent, as a build tool may leave them): the removal counts those really open, and
// goes on with the few left, one thread and at the least one descriptor at a time; where not even
// the match can be opened, it is named at once. No run may stall.
struct InheritedCase {
  const char* name;
  int inherited;  // descriptors taken besides the standard streams, under a limit of 64
  bool removed;   // all of the match goes; else it is named
};

void PrintTo(const InheritedCase& c, std::ostream* os) {
  *os << c.name;
}

class Inherited : public testing::TestWithParam<InheritedCase> {};

TEST_P(Inherited, DescriptorsLeftAreSharedOutAndNoRunStalls) {
  const InheritedCase& c = GetParam();
  for (const char* tool : {"/usr/bin/prlimit", "/bin/bash", "/usr/bin/timeout"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool;
  }
  TempFolder work;
  std::vector<std::string> tree = {"keep/"};
  for (int d = 0; d < 50; ++d) {
    for (int f = 0; f < 40; ++f) {
      tree.push_back("obj/many/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
  }
  for (int chain = 0; chain < 20; ++chain) {
    std::string path = "obj/chains/c" + std::to_string(chain);
    for (int level = 0; level < 12; ++level) path += "/l" + std::to_string(level);
    tree.push_back(path + "/f");
  }
  MakeTree(work.path(), tree);
  const std::string take =
      "for fd in $(seq 3 " + std::to_string(2 + c.inherited) +
      "); do eval \"exec $fd</dev/null\"; done; exec /usr/bin/timeout 120 \"$@\"";

  test::Outcome outcome =
      test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                       {"/usr/bin/prlimit", "--nofile=64", "--", "/bin/bash", "-c", take, "bash"});

  EXPECT_EQ(outcome.status, 0) << "124: stalled";
  if (c.removed) {
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"keep/"}));
  } else {
    EXPECT_EQ(outcome.err, "rd: " + work.str() + "/obj: Too many open files\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, Inherited,
                         testing::Values(InheritedCase{"FourFree", 57, true},
                                         InheritedCase{"OneLeftForTheRemoval", 58, true},
                                         InheritedCase{"NoneLeftForTheMatch", 59, false}),
                         [](const testing::TestParamInfo<InheritedCase>& param) {
                           return std::string(param.param.name);
                         });

// Threads out of descriptors: one never waits for another that waits too (the last to run out
// gives up at once, and what it gives back lets the other go on), and a wait ends with a release,
// however long that takes: never with a clock, which also runs while the process is stopped.
TEST(DescriptorWait, NoThreadWaitsForOneThatWaitsToo) {
  platform::SetWorkThreads(2);
  std::atomic<bool> second_at_work{false};
  std::atomic<bool> first_waits{false};
  std::atomic<int> second_got{-1};
  std::atomic<bool> released_late{false};
  std::atomic<bool> over{false};
  platform::RunWork(
      [&] {
        platform::QueueWork([&] {
          second_at_work = true;
          while (!first_waits) std::this_thread::yield();
          platform::DescriptorWait wait;
          // Were it to wait, a release would end its wait only after five seconds.
          std::thread late([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (second_got < 0 && std::chrono::steady_clock::now() < until) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            released_late = second_got < 0;
            platform::SignalDescriptorReleased();
          });
          second_got = wait.Wait() ? 1 : 0;
          late.join();
          platform::SignalDescriptorReleased();
          platform::SignalWorkOver();
        });
        while (!second_at_work) std::this_thread::yield();
        platform::DescriptorWait wait;
        first_waits = true;
        wait.Wait();
        over = true;
        platform::SignalWorkOver();
      },
      [&] { return over.load() && second_got.load() >= 0; });
  platform::SetWorkThreads(0);
  // Which of the two gives up depends on which looks last with both registered: where the first
  // does, its piece of work ends, the second is then alone at work, and gives up too. Either way
  // no wait lasts until the late release.
  EXPECT_FALSE(released_late.load());
  EXPECT_EQ(second_got.load(), 0);
}

TEST(DescriptorWait, AWaitEndsWithAReleaseHoweverLongItTakes) {
  platform::SetWorkThreads(2);
  std::atomic<int> got{-1};
  std::atomic<bool> other_at_work{false};
  std::atomic<bool> released{false};
  platform::RunWork(
      [&] {
        platform::QueueWork([&] {
          other_at_work = true;
          // At work, and giving nothing back for longer than any wait for a descriptor once took.
          std::this_thread::sleep_for(std::chrono::seconds(11));
          released = true;
          platform::SignalDescriptorReleased();
          platform::SignalWorkOver();
        });
        while (!other_at_work) std::this_thread::yield();
        platform::DescriptorWait wait;
        got = wait.Wait() ? 1 : 0;
        platform::SignalWorkOver();
      },
      [&] { return got.load() >= 0 && released.load(); });
  platform::SetWorkThreads(0);
  EXPECT_EQ(got.load(), 1);
  EXPECT_TRUE(released.load());
}

// Under a limit on address space, threads that cannot be had mean fewer threads, and memory that
// runs out for the work itself leaves the match, named: never an abort, and nothing outside goes.
struct AddressSpaceCase {
  const char* name;
  int mib;
  bool whole;  // room enough for the removals to go whole, on a few threads of small stacks
};

void PrintTo(const AddressSpaceCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressSpace : public testing::TestWithParam<AddressSpaceCase> {};

TEST_P(AddressSpace, NoAbortAndWhatStaysIsNamed) {
  // A sanitizer reserves far more address space than any such limit.
  if (std::getenv("VANTRIM_SANITIZED") != nullptr) GTEST_SKIP() << "sanitized";
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  TempFolder work;
  MakeTree(work.path(), {"keep/k", "wide/", "big/obj/"});
  for (int d = 0; d < 40; ++d) {
    std::vector<std::string> files;
    for (int f = 0; f < 300; ++f) {
      files.push_back("wide/obj/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
    MakeTree(work.path(), files);
  }
  const int big = open((work.str() + "/big/obj").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(big, 0);
  for (int f = 0; f < 60000; ++f) {
    int file = openat(big, ("a-file-with-a-name-of-some-length-" + std::to_string(f)).c_str(),
                      O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
  }
  close(big);
  const std::string limit =
      "ulimit -v " + std::to_string(GetParam().mib * 1024) + " && exec \"$@\"";

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                                           {"/bin/bash", "-c", limit, "bash"});

  EXPECT_EQ(outcome.status, 0) << "134 is an abort, 139 a crash";
  std::vector<std::string> left = ListTree(work.path());
  EXPECT_NE(std::find(left.begin(), left.end(), "keep/k"), left.end());
  if (GetParam().whole) {
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(left, (std::vector<std::string>{"big/", "keep/", "keep/k", "wide/"}));
  }
  // Whatever of a match stays, the match is named.
  for (const char* match : {"big/obj/", "wide/obj/"}) {
    if (std::find(left.begin(), left.end(), match) == left.end()) continue;
    const std::string path = work.str() + "/" + std::string(match, std::strlen(match) - 1);
    EXPECT_NE(outcome.err.find("rd: " + path + ": left in place"), std::string::npos)
        << outcome.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, AddressSpace,
                         testing::Values(AddressSpaceCase{"TenMiB", 10, false},
                                         AddressSpaceCase{"TwelveMiB", 12, false},
                                         AddressSpaceCase{"SixteenMiB", 16, true},
                                         AddressSpaceCase{"TwentyFourMiB", 24, true},
                                         AddressSpaceCase{"FortyMiB", 40, true}),
                         [](const testing::TestParamInfo<AddressSpaceCase>& param) {
                           return std::string(param.param.name);
                         });

// Where memory runs out deep in a walk, the walk names the folder it could not go into and goes on
// beside it: every match that stays, on the way down and beside the chain, lies in a folder named
// on standard error. A chain of 3,000 levels holds a match beside every hundredth level, which the
// walk may list before or after the level below.
class DeepWalkAddressSpace : public testing::TestWithParam<int> {};

// The paths that lines on standard error name: what follows their prefix, up to the reason.
std::vector<std::string> NamedPaths(const std::string& err) {
  std::vector<std::string> named;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    for (const char* prefix :
         {"rd: ", "Vantrim: cannot list ", "Vantrim: not swept, for want of memory: "}) {
      if (line.rfind(prefix, 0) != 0) continue;
      std::string path = line.substr(std::strlen(prefix));
      const std::string::size_type reason = path.find(": ");
      // A line that names no path names nothing that stays.
      if (reason != 0 && !path.empty()) {
        named.push_back(reason == std::string::npos ? path : path.substr(0, reason));
      }
    }
  }
  return named;
}

TEST_P(DeepWalkAddressSpace, WhatStaysLiesInAFolderNamed) {
  if (std::getenv("VANTRIM_SANITIZED") != nullptr) GTEST_SKIP() << "sanitized";
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  TempFolder work;
  std::vector<std::string> entries = {"keep/k"};
  for (int g = 0; g < 8; ++g) {
    for (int p = 0; p < 20; ++p) {
      entries.push_back("g" + std::to_string(g) + "/p" + std::to_string(p) + "/obj/f");
    }
  }
  MakeTree(work.path(), entries);
  ASSERT_TRUE(MakeChain(work.str(), 3000));
  // The matches beside the chain, and their paths.
  std::vector<std::string> matches;
  std::string level = work.str();
  int fd = open(level.c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 1; depth <= 3000 && fd >= 0; ++depth) {
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(fd);
    fd = next;
    level += "/d";
    if (depth % 100 != 0 || fd < 0) continue;
    ASSERT_EQ(mkdirat(fd, "obj", 0755), 0);
    matches.push_back(level + "/obj");
  }
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string limit = "ulimit -v " + std::to_string(GetParam() * 1024) + " && exec \"$@\"";

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                                           {"/bin/bash", "-c", limit, "bash"});

  EXPECT_EQ(outcome.status, 0) << "134 is an abort, 139 a crash";
  for (const std::string& entry : entries) {
    if (entry.find("/obj/") != std::string::npos) {
      matches.push_back(work.str() + "/" + entry.substr(0, entry.find("/obj/") + 4));
    }
  }
  const std::vector<std::string> named = NamedPaths(outcome.err);
  std::size_t left = 0;
  for (const std::string& match : matches) {
    // Deeper than any path: looked for from the chain's levels, one name at a time, by its depth.
    struct stat info {};
    const bool stays = match.size() < PATH_MAX ? stat(match.c_str(), &info) == 0 : [&] {
      const int depth = static_cast<int>((match.size() - work.str().size() - 4) / 2);
      const int end = OpenChainEnd(work.str(), depth);
      const bool there = end >= 0 && ExistsAt(end, "obj");
      if (end >= 0) close(end);
      return there;
    }();
    if (!stays) continue;
    ++left;
    const bool is_named = std::any_of(named.begin(), named.end(), [&](const std::string& path) {
      return match == path || match.rfind(path + "/", 0) == 0;
    });
    EXPECT_TRUE(is_named) << match.substr(0, 200) << " stays, and is in no folder named";
  }
  EXPECT_NE(ListTree(work.path() / "keep"), std::vector<std::string>{});
  RecordProperty("left", static_cast<int>(left));
}

INSTANTIATE_TEST_SUITE_P(Memory, DeepWalkAddressSpace, testing::Values(8, 16, 32),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::to_string(param.param) + "MiB";
                         });

// How a removal shares out the descriptors it may open: each thread gets what it may hold at
// once, and only what is left is kept open for later; other matches are removed beside it only
// where each can keep as many open, and the walk keeps room to go deeper.
TEST(DescriptorShare, EachThreadGetsWhatItHoldsAndOnlyTheRestIsKeptOpen) {
  struct Case {
    std::size_t limit, in_use, threads, keep_open, beside;
  } cases[] = {
      {16, 8, 1, 5, 0},  // a low limit: one thread, and the rest kept open
      {20, 10, 1, 7, 0},
      {16, 14, 1, 0, 0},     // less than a thread's worth: one thread all the same
      {16, 30, 1, 0, 0},     // more in use than the limit allows
      {128, 10, 19, 61, 0},  // threads and directories kept open share what is spare
      {300, 10, 32, 75, 0},  // a quarter of the limit is kept open
      {1024, 10, 32, 256, 2},
      {20000, 10, 32, 4096, 3},    // at most 4,096
      {524288, 10, 32, 4096, 32},  // at most 32 beside it
  };
  for (const Case& c : cases) {
    platform::DescriptorShare share = platform::ShareDescriptors(c.limit, c.in_use);
    EXPECT_EQ(share.threads, c.threads) << c.limit << " " << c.in_use;
    EXPECT_EQ(share.keep_open, c.keep_open) << c.limit << " " << c.in_use;
    EXPECT_EQ(share.beside, c.beside) << c.limit << " " << c.in_use;
    EXPECT_LE(share.threads * platform::kMostHeldByAThread + share.keep_open + c.in_use,
              std::max(c.limit, c.in_use + platform::kMostHeldByAThread));
    // Each match in removal keeps its own, with itself and the folder that holds it, and the walk
    // has 64 levels more.
    if (share.beside > 0) {
      EXPECT_LE(share.threads * platform::kMostHeldByAThread +
                    (share.beside + 1) * (share.keep_open + 2) + 64 + c.in_use,
                c.limit);
    }
  }
}

}  // namespace
