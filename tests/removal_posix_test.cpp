// The removal of one match spread over several threads: whatever the number at work, all of the
// match goes, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/directory_table_posix.h"
#include "platform/posix/removal_pool_for_tests_posix.h"
#include "platform/printable.h"
#include "support/deep_tree_posix.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

using test::ListTree;
using test::MakeTree;
using test::SetImmutable;
using test::TempFolder;

// The line that names a match left for what stays in it.
std::string LeftLine(const std::string& match) {
  return "rd: " + match + ": left in place, as not everything in it could be removed\n";
}

std::string RunAndCaptureErrors(const std::string& command) {
  testing::internal::CaptureStderr();
  platform::RunCommandLine(command);
  platform::FinishCommands();
  return testing::internal::GetCapturedStderr();
}

void MakeFiles(const std::string& folder, int count) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < count; ++i) {
    int file = openat(fd, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
  }
  close(fd);
}

// 1 works alone; 2 as on a processor-bound file system here; 8 shares out chunks of files too,
// as where unlinks wait on the device.
class Threads : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { platform::SetWorkThreads(GetParam()); }
  void TearDown() override { platform::SetWorkThreads(0); }
};

TEST_P(Threads, EveryShapeGoesWholeAndTheOutsideStays) {
  TempFolder work;
  std::vector<std::string> tree = {"outside/keep", "outside/inner/keep", "keep/k"};
  // Wide: many directories, each with some files.
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 10; ++f) {
      tree.push_back("obj/wide/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
  }
  // Deep, with files at every level.
  std::string deep = "obj/deep";
  for (int level = 0; level < 150; ++level) {
    deep += "/l";
    tree.push_back(deep + "/f");
  }
  // Links to the outside, which go as links.
  tree.push_back("obj/wide/d0/out -> ../../../outside");
  tree.push_back("obj/link -> ../outside");
  MakeTree(work.path(), tree);
  // A directory longer than one batch of its listing, with a subdirectory.
  MakeTree(work.path(), {"obj/flat/sub/f"});
  MakeFiles(work.str() + "/obj/flat", 3000);
  const std::vector<std::string> outside = ListTree(work.path() / "outside");

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "\"/\"obj");

  EXPECT_EQ(err, "");
  EXPECT_EQ(ListTree(work.path() / "outside"), outside);
  EXPECT_EQ(ListTree(work.path()),
            (std::vector<std::string>{"keep/", "keep/k", "outside/", "outside/inner/",
                                      "outside/inner/keep", "outside/keep"}));
}

// What cannot be removed is named once, the rest of the match goes, and the directories above
// what stayed are kept without a line of their own, but for the match itself.
TEST_P(Threads, WhatStaysIsNamedOnceAndTheRestGoes) {
  TempFolder work;
  std::vector<std::string> tree;
  for (int d = 0; d < 20; ++d) tree.push_back("obj/d" + std::to_string(d) + "/f");
  tree.push_back("obj/stays/a/f");
  MakeTree(work.path(), tree);
  const std::string stays = work.str() + "/obj/stays/a/f";
  if (!SetImmutable(stays, true)) GTEST_SKIP() << "no immutable files here";

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");

  SetImmutable(stays, false);
  EXPECT_EQ(err, "rd: " + stays + ": Operation not permitted\n" + LeftLine(work.str() + "/obj"));
  EXPECT_EQ(ListTree(work.path()),
            (std::vector<std::string>{"obj/", "obj/stays/", "obj/stays/a/", "obj/stays/a/f"}));
}

// Names of what stays are shown as text: a name cannot start a line of its own, erase the line
// before it or reach the terminal, whoever made it.
TEST_P(Threads, NamesOfWhatStaysCannotForgeOrEraseALine) {
  TempFolder work;
  const std::vector<std::string> names = {
      "x: Operation not permitted\nrd: \u2215home\u2215alice\u2215obj", "y\r\x1b[1A\x1b[2K",
      "t\x1b]2;PWNED\x07", "q\x88"};
  MakeTree(work.path(), {"obj/d/"});
  for (const std::string& name : names) {
    std::ofstream(work.path() / "obj/d" / name) << name;
    if (!SetImmutable(work.str() + "/obj/d/" + name, true)) GTEST_SKIP() << "no immutable files";
  }

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");

  for (const std::string& name : names) SetImmutable(work.str() + "/obj/d/" + name, false);
  std::vector<std::string> lines;
  for (std::string::size_type at = 0; at < err.size();) {
    std::string::size_type end = err.find('\n', at);
    lines.push_back(err.substr(at, end - at));
    at = end == std::string::npos ? err.size() : end + 1;
  }
  std::vector<std::string> expected = {LeftLine(work.str() + "/obj")};
  expected.back().pop_back();
  for (const std::string& name : names) {
    expected.push_back("rd: " + work.str() + "/obj/d/" + platform::Printable(name) +
                       ": Operation not permitted");
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\x1b\x07"), std::string::npos) << line;
  }
}

// A large directory is read again for each range of its entries in inode order, where the file
// system keeps inodes in tables (as the disk under the temporary folder here does): names long
// enough to need several ranges, subdirectories among them, and names of one inode (hard links),
// which the ranges must neither skip nor take twice. A file that stays is named once, not once a
// range.
TEST_P(Threads, ALargeDirectoryGoesWholeRangeByRange) {
  TempFolder work;
  MakeTree(work.path(), {"keep/k"});
  const std::string big = work.str() + "/obj/big";
  const std::string padding(200, 'n');
  std::vector<std::string> tree;
  for (int d = 0; d < 50; ++d)
    tree.push_back("obj/big/" + padding + "d" + std::to_string(d) + "/f");
  MakeTree(work.path(), tree);
  // Names of many lengths, several ranges' worth; the first file's names alone need more than
  // one range.
  for (int i = 0; i < 9000; ++i) {
    const std::string name = padding.substr(0, static_cast<std::size_t>(i * 37 % 200)) + "f";
    int fd = open((big + "/" + name + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(link((big + "/f0").c_str(), (big + "/h" + padding + std::to_string(i)).c_str()), 0);
  }

  const std::string stays = big + "/stays";
  close(open(stays.c_str(), O_WRONLY | O_CREAT, 0644));
  if (!SetImmutable(stays, true)) GTEST_SKIP() << "no immutable files here";

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");

  SetImmutable(stays, false);
  EXPECT_EQ(err, "rd: " + stays + ": Operation not permitted\n" + LeftLine(work.str() + "/obj"));
  EXPECT_EQ(ListTree(work.path()),
            (std::vector<std::string>{"keep/", "keep/k", "obj/", "obj/big/", "obj/big/stays"}));
}

// Many small removals one after another, as a sweep of a monorepo makes: threads are woken,
// made and put to sleep again many times, and their counts must stay in agreement.
TEST_P(Threads, ManySmallRemovalsKeepThePoolSound) {
  TempFolder work;
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> tree;
    for (int m = 0; m < 12; ++m) {
      tree.push_back("p/node_modules/m" + std::to_string(m) + "/a");
      tree.push_back("p/node_modules/m" + std::to_string(m) + "/b");
    }
    MakeTree(work.path(), tree);
    std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/p/node_modules");
    ASSERT_EQ(err, "") << "round " << round;
    ASSERT_TRUE(platform::WorkPoolSound()) << "round " << round;
  }
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"p/"}));
}

// Shares of uneven weight: one thread's share is folders of files, the other's empty folders, so
// that the first still has many left when the other runs out of work, and lends it half of them.
// However they are shared, each folder goes once, its links as links, and nothing outside.
TEST_P(Threads, AThreadOutOfWorkTakesHalfOfWhatIsLeft) {
  TempFolder work;
  MakeTree(work.path(), {"keep/k", "keep/inner/k"});
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> tree;
    for (int d = 0; d < 64; ++d) {
      const std::string n = std::to_string(d);
      tree.push_back("obj/heavy/d" + n + "/out -> ../../../keep");
      tree.push_back("obj/light/d" + n + "/out -> ../../../keep/inner");
    }
    MakeTree(work.path(), tree);
    for (int d = 0; d < 64; ++d) MakeFiles(work.str() + "/obj/heavy/d" + std::to_string(d), 40);
    std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");
    ASSERT_EQ(err, "") << "round " << round;
    ASSERT_EQ(ListTree(work.path()),
              (std::vector<std::string>{"keep/", "keep/inner/", "keep/inner/k", "keep/k"}))
        << "round " << round;
    ASSERT_TRUE(platform::WorkPoolSound()) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Removal, Threads, testing::Values(1u, 2u, 8u));

// More threads are allowed in the midst of a removal, as when its unlinks turn out to wait on the
// device: the directories the first thread still holds are shared out to them, and all of the
// match goes all the same, links as links, and nothing else.
TEST(Removal, ThreadsAllowedMidwayTakeSharesOfWhatIsLeft) {
  TempFolder work;
  constexpr int kDirectories = 300;
  std::vector<std::string> tree = {"keep/k", "obj/link -> ../keep"};
  for (int d = 0; d < kDirectories; ++d) {
    tree.push_back("obj/d" + std::to_string(d) + "/sub/f");
    tree.push_back("obj/d" + std::to_string(d) + "/out -> ../../keep");
  }
  MakeTree(work.path(), tree);
  for (int d = 0; d < kDirectories; ++d) {
    MakeFiles(work.str() + "/obj/d" + std::to_string(d), 20);
  }
  const std::string obj = work.str() + "/obj";

  platform::SetWorkThreads(1);
  std::atomic<bool> over{false};
  bool raised_midway = false;
  std::thread raiser([&] {
    // Once the first subdirectory has gone (the link count of obj drops), while most are left.
    for (;;) {
      struct stat now {};
      if (over || stat(obj.c_str(), &now) != 0) return;
      if (now.st_nlink < 2 + kDirectories) break;
    }
    platform::SetWorkThreads(8);
    raised_midway = !over;
  });
  std::string err = RunAndCaptureErrors("rd /S /Q \"" + obj);
  over = true;
  raiser.join();
  platform::SetWorkThreads(0);

  EXPECT_TRUE(raised_midway) << "the removal was over before more threads were allowed";
  EXPECT_EQ(err, "");
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"keep/", "keep/k"}));
  EXPECT_TRUE(platform::WorkPoolSound());
}

// Deep down, the directories above are closed and found again through "..": here under a limit on
// open files that keeps 64 of them open. Another process moves part of the tree elsewhere
// meanwhile: ".." then leads there, and nothing may be removed there.
TEST(Removal, PartMovedOutWhileRemovedIsNotFollowedUpward) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  TempFolder work;
  MakeTree(work.path(), {"outside/d/", "outside/keep"});
  std::string chain = "obj";
  std::string moved;
  for (int level = 1; level <= 200; ++level) {
    chain += "/d";
    if (level == 100) moved = chain;
  }
  MakeTree(work.path(), {chain + "/"});
  MakeFiles(work.str() + "/" + chain, 20000);
  const std::vector<std::string> outside_before = ListTree(work.path() / "outside");
  struct stat before {};
  ASSERT_EQ(stat((work.str() + "/" + chain).c_str(), &before), 0);

  std::atomic<bool> moved_out{false};
  std::thread mover([&] {
    const std::string bottom = work.str() + "/" + chain;
    for (int polls = 0; polls < 10000000; ++polls) {
      struct stat now {};
      if (stat(bottom.c_str(), &now) != 0 || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
          now.st_mtim.tv_sec != before.st_mtim.tv_sec) {
        moved_out = rename((work.str() + "/" + moved).c_str(),
                           (work.str() + "/outside/moved").c_str()) == 0;
        return;
      }
    }
  });
  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");
  mover.join();

  ASSERT_TRUE(moved_out) << "the part was not moved out in time";
  EXPECT_EQ(err, "rd: " + work.str() + "/" + moved +
                     ": moved out of its place while it was removed; left where it went\n");
  // The rest of the match goes; of what was moved out, what was open below went with the
  // removal, but nothing that was already outside.
  EXPECT_FALSE(std::filesystem::exists(work.path() / "obj"));
  std::vector<std::string> outside = ListTree(work.path() / "outside");
  outside.erase(
      std::remove_if(outside.begin(), outside.end(),
                     [](const std::string& entry) { return entry.rfind("moved", 0) == 0; }),
      outside.end());
  EXPECT_EQ(outside, outside_before);
}

// No directory is held whole: a folder of 100,000 files is removed in a few MiB.
TEST(Removal, MemoryStaysSmallForALargeFolder) {
  TempFolder work;
  MakeTree(work.path(), {"obj/", "keep/"});
  MakeFiles(work.str() + "/obj", 100000);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"keep/"}));
  // A sanitizer's own memory is no measure of the program's.
  if (std::getenv("VANTRIM_SANITIZED") != nullptr) return;
  EXPECT_GT(outcome.peak_kib, 0);
  EXPECT_LT(outcome.peak_kib, 8 * 1024);
}

// A directory closed to stay within the limit on open files is opened again from above, name by
// name, and only where each name still names the directory it was: else the directory that went
// is named, and nothing below the name that took its place is reached.
struct ReopenCase {
  const char* name;
  std::vector<std::string> change;  // made in the fixture after the table closed a, a/b, a/b/c
  int error;                        // 0 where c is found again
  bool b_moved;                     // the table names a/b as the directory that went
};

void PrintTo(const ReopenCase& c, std::ostream* os) {
  *os << c.name;
}

class Reopen : public testing::TestWithParam<ReopenCase> {};

TEST_P(Reopen, FindsAClosedDirectoryAgainOnlyWhereItWas) {
  const ReopenCase& c = GetParam();
  TempFolder work;
  MakeTree(work.path(), {"a/b/c/", "elsewhere/b/c/"});
  const int top_parent = open(work.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top_parent, 0);
  platform::DirectoryTable table(top_parent, 0);  // none kept open once released
  platform::Dir a, b, c_dir;
  b.parent = &a;
  c_dir.parent = &b;
  int at = top_parent;
  for (auto [dir, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c_dir, "c"}}) {
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::Identify(fd, dir->id));
    dir->name = name;
    table.Adopt(dir, fd);
    at = fd;
  }
  for (platform::Dir* dir : {&c_dir, &b, &a}) table.Release(dir);
  for (const std::string& step : c.change) {
    std::string from = work.str() + "/" + step.substr(0, step.find(' '));
    std::string to = work.str() + "/" + step.substr(step.find(' ') + 1);
    if (step.rfind("link ", 0) == 0) {
      ASSERT_EQ(symlink(to.c_str(), (work.str() + "/a/b").c_str()), 0);
    } else {
      ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << step;
    }
  }

  platform::Dir* moved = nullptr;
  int fd = table.Acquire(&c_dir, nullptr, &moved);
  int error = errno;

  if (c.error == 0) {
    ASSERT_GE(fd, 0);
    platform::DirectoryId id;
    ASSERT_TRUE(platform::Identify(fd, id));
    EXPECT_TRUE(platform::SameDirectory(id, c_dir.id));
  } else {
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(moved, c.b_moved ? &b : nullptr);
  for (platform::Dir* dir : {&c_dir, &b, &a}) table.Forget(dir);
  close(top_parent);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, Reopen,
    testing::Values(ReopenCase{"InPlace", {}, 0, false},
                    ReopenCase{"Removed", {"a/b gone"}, ENOENT, false},
                    // Another folder of the same name, holding a c of its own.
                    ReopenCase{
                        "ReplacedByAnotherFolder", {"a/b gone", "elsewhere/b a/b"}, ESTALE, true},
                    ReopenCase{"ReplacedByALink", {"a/b gone", "link elsewhere/b"}, ESTALE, true}),
    [](const testing::TestParamInfo<ReopenCase>& param) { return std::string(param.param.name); });

}  // namespace
