// A folder moved out of the tree while the sweep is in it leads nowhere: whether the walk holds it
// or a removal is emptying it, nothing that has left is listed or removed from then on, and what
// left is named once. The program is stopped at a point the test sees it reach, the folder moved,
// and the program continued; with openat2 and where a sandbox forbids it, and under a low limit on
// open files, where directories are closed and found again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/placement_posix.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"
#include "platform/posix/removal_pool_for_tests_posix.h"
#include "support/meddle_posix.h"
#include "support/run.h"
#include "support/tree.h"
#include "sweep/sweep.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct MoveCase {
  const char* name;
  const char* folders;  // below T: "a/p{0..199}/obj" makes 200 folders of files
  int files;            // in each
  const char* watched;  // the folders whose change shows that the sweep has reached them
  int changes;          // how many of them must have changed before the program is stopped
  const char* moved;    // below T, moved to OUT/ with its last name
  const char* said;     // the one line on standard error, with T and OUT for the folders
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

// "a/p{0..2}/obj" -> a/p0/obj, a/p1/obj, a/p2/obj.
std::vector<std::string> Expand(const std::string& pattern) {
  const std::string::size_type open = pattern.find('{');
  if (open == std::string::npos) return {pattern};
  const std::string::size_type dots = pattern.find("..", open);
  const std::string::size_type close = pattern.find('}', dots);
  const int first = std::stoi(pattern.substr(open + 1, dots - open - 1));
  const int last = std::stoi(pattern.substr(dots + 2, close - dots - 2));
  std::vector<std::string> expanded;
  for (int i = first; i <= last; ++i) {
    for (const std::string& rest : Expand(pattern.substr(close + 1))) {
      expanded.push_back(pattern.substr(0, open) + std::to_string(i) + rest);
    }
  }
  return expanded;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::string::size_type at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// A folder is seen to change where it is gone, or an entry in it was added or removed.
struct Watched {
  fs::path path;
  timespec modified{};
};

bool Changed(const Watched& watched) {
  struct stat now {};
  return stat(watched.path.c_str(), &now) != 0 || now.st_mtim.tv_sec != watched.modified.tv_sec ||
         now.st_mtim.tv_nsec != watched.modified.tv_nsec;
}

// A match in removal while the walk went on is named for itself, where a folder above it left the
// tree: the walk names that folder where it comes upon it, which it may not, having gone on. The
// lines that name such matches, once each, are dropped; the walk's line is all that may be left.
// Where the walk said nothing, at least one match must have been named.
std::string WithoutMatchesInRemoval(const std::string& err, const std::string& left,
                                    const std::string& walk_said) {
  const std::string prefix = "rd: " + left + "/";
  const std::string reason = ": moved out of its place while it was removed; left where it went";
  std::set<std::string> named;
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const bool below = line.compare(0, prefix.size(), prefix) == 0 && line.size() > reason.size() &&
                       line.compare(line.size() - reason.size(), reason.size(), reason) == 0;
    if (below && named.insert(line).second) continue;
    kept += line + "\n";
  }
  return kept.empty() && !named.empty() ? walk_said : kept;
}

// What was there before and is not after, both sorted.
std::vector<std::string> Lost(const std::vector<std::string>& before,
                              const std::vector<std::string>& after) {
  std::vector<std::string> lost;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(lost));
  return lost;
}

struct Launch {
  const char* name;
  std::vector<std::string> launcher;
};

void PrintTo(const Launch& launch, std::ostream* os) {
  *os << launch.name;
}

class Moves : public testing::TestWithParam<std::tuple<MoveCase, Launch>> {};

TEST_P(Moves, WhatLeftTheTreeIsLeftWholeAndNamedOnce) {
  const MoveCase& c = std::get<0>(GetParam());
  const Launch& launch = std::get<1>(GetParam());
  if (!launch.launcher.empty() && access(launch.launcher.front().c_str(), X_OK) != 0) {
    GTEST_SKIP() << "no " << launch.launcher.front();
  }
  // The walk holds a descriptor a level down to the match: under 16 open files it goes no deeper
  // than about 12 levels, and names what it cannot reach.
  const std::string walked = std::string(c.folders).substr(0, std::string(c.folders).find("obj"));
  if (launch.name == std::string("SixteenOpenFiles") &&
      std::count(walked.begin(), walked.end(), '/') > 12) {
    GTEST_SKIP() << "deeper than the walk goes under 16 open files";
  }
  test::TempFolder work;
  const fs::path tree = work.path() / "T";
  const fs::path out = work.path() / "OUT";
  fs::create_directories(out);
  for (const std::string& folder : Expand(c.folders)) {
    fs::create_directories(tree / folder);
    for (int f = 0; f < c.files; ++f) std::ofstream(tree / folder / ("f" + std::to_string(f)));
  }
  std::vector<Watched> watched;
  for (const std::string& folder : Expand(c.watched)) {
    Watched w{tree / folder};
    struct stat info {};
    ASSERT_EQ(stat(w.path.c_str(), &info), 0);
    w.modified = info.st_mtim;
    watched.push_back(w);
  }
  const fs::path from = tree / c.moved;
  const fs::path to = out / from.filename();
  std::vector<std::string> at_the_move;
  bool moved = false;
  int threads = 0;

  test::Outcome outcome = test::RunVantrimMeddling(
      {tree.string(), "obj"}, launch.launcher, [&](test::Stopper& program) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (;;) {
          int changed = 0;
          for (const Watched& w : watched) changed += Changed(w) ? 1 : 0;
          if (changed >= c.changes || Clock::now() > deadline) break;
          std::this_thread::yield();
        }
        if (!program.Stop()) return;
        threads = program.Threads();
        moved = rename(from.c_str(), to.c_str()) == 0;
        at_the_move = test::ListTree(to);
      });

  ASSERT_TRUE(moved) << "the program ended before it could be stopped";
  EXPECT_EQ(outcome.status, 0);
  const std::string said = Replaced(Replaced(c.said, "OUT", out.string()), "T", tree.string());
  EXPECT_EQ(said.rfind("Vantrim: ", 0) == 0
                ? WithoutMatchesInRemoval(outcome.err, from.string(), said)
                : outcome.err,
            said);
  // A thread stopped in the instant between a check and the system call that follows it makes
  // that one call after the move.
  const std::vector<std::string> lost = Lost(at_the_move, test::ListTree(to));
  EXPECT_LE(lost.size(), static_cast<std::size_t>(threads)) << testing::PrintToString(lost);
  // What stays in the tree is the walk's way to what moved: a match is removed whole.
  std::vector<std::string> way;
  const std::string moved_path = c.moved;
  for (std::string::size_type at = moved_path.find('/'); at != std::string::npos;
       at = moved_path.find('/', at + 1)) {
    if (moved_path.substr(0, at).find("obj") == std::string::npos) {
      way.push_back(moved_path.substr(0, at + 1));
    }
  }
  EXPECT_EQ(test::ListTree(tree), way);
}

const MoveCase kMoveCases[] = {
    {"WalkedFolder", "a/p{0..199}/obj", 50, "a/p{0..199}", 5, "a",
     "Vantrim: T/a: moved out of the tree while it was swept; left where it went\n"},
    {"FolderOfTheMatchBeingRemoved", "a/obj/x/d{0..39}", 500, "a/obj/x/d{0..39}", 1, "a",
     "Vantrim: T/a: moved out of the tree while it was swept; left where it went\n"},
    {"MatchBeingRemoved", "obj/x/d{0..39}", 500, "obj/x/d{0..39}", 1, "obj",
     "rd: T/obj: moved out of its place while it was removed; left where it went\n"},
    {"PartOfTheMatch", "obj/sub/x/d{0..39}", 500, "obj/sub/x/d{0..39}", 1, "obj/sub",
     "rd: T/obj/sub: moved out of its place while it was removed; left where it went\n"},
    {"DeeperPartOfTheMatch", "obj/sub/x/d{0..39}", 500, "obj/sub/x/d{0..39}", 1, "obj/sub/x",
     "rd: T/obj/sub/x: moved out of its place while it was removed; left where it went\n"},
    // Checked from a folder between it and the root: past 16 levels, from the one 16 above.
    {"PartOfTheMatchTwentyLevelsDown", "obj/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/sub/x/d{0..39}",
     500, "obj/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/sub/x/d{0..39}", 1,
     "obj/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/sub",
     "rd: T/obj/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/sub: moved out of its place while it was "
     "removed; left where it went\n"},
    // A folder above the one 16 levels up moves, and everything below it with it.
    {"WalkedFolderAboveADeepWalk", "a/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/p{0..199}/obj", 50,
     "a/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/p{0..199}", 5, "a/c",
     "Vantrim: T/a/c: moved out of the tree while it was swept; left where it went\n"},
    {"FolderAboveADeepMatch", "a/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj/x/d{0..39}", 500,
     "a/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj/x/d{0..39}", 1, "a/c",
     "Vantrim: T/a/c: moved out of the tree while it was swept; left where it went\n"},
    {"PartOfTheMatchAboveADeepPart", "obj/s/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/x/d{0..39}", 500,
     "obj/s/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/x/d{0..39}", 1, "obj/s",
     "rd: T/obj/s: moved out of its place while it was removed; left where it went\n"},
};

const Launch kLaunches[] = {
    {"AsItIs", {}},
    {"WithoutOpenat2", {WITHOUT_OPENAT2}},
    {"SixteenOpenFiles", {"/usr/bin/prlimit", "--nofile=16", "--"}},
};

INSTANTIATE_TEST_SUITE_P(
    Sweep, Moves, testing::Combine(testing::ValuesIn(kMoveCases), testing::ValuesIn(kLaunches)),
    [](const testing::TestParamInfo<std::tuple<MoveCase, Launch>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

// At an instant of a removal, a folder above a directory is moved out of the tree: just after
// the directory was opened, and checked by that, and a moment passed; or just before the emptied
// directory is removed from its parent. From then on nothing that moved is removed, and what moved
// is named once. One thread works, so that no other is at an instant of its own.
struct InstantCase {
  const char* name;
  const char* tree;  // below T
  bool walk;         // swept from T, or the match removed by a command alone
  platform::RemovalInstant instant;
  const char* at;     // below T: the directory at that instant
  const char* moved;  // below T, moved to OUT/ with its last name
  const char* said;
};

void PrintTo(const InstantCase& c, std::ostream* os) {
  *os << c.name;
}

class MoveAtAnInstant : public testing::TestWithParam<InstantCase> {
 protected:
  void SetUp() override { platform::SetWorkThreads(1); }
  void TearDown() override {
    platform::SetRemovalHook(GetParam().instant, nullptr);
    platform::SetWorkThreads(0);
  }
};

TEST_P(MoveAtAnInstant, LeavesWhatMovedWhereItWent) {
  const InstantCase& c = GetParam();
  test::TempFolder work;
  const fs::path tree = work.path() / "T";
  const fs::path out = work.path() / "OUT";
  std::vector<std::string> entries = {"OUT/"};
  for (const std::string& entry : Expand(c.tree)) entries.push_back("T/" + entry);
  test::MakeTree(work.path(), entries);
  const fs::path from = tree / c.moved;
  const fs::path to = out / from.filename();
  std::vector<std::string> at_the_move;
  bool moved = false;
  platform::SetRemovalHook(c.instant, [&](const std::string& path) {
    if (path != (tree / c.at).string() || moved) return;
    // A tick of the clock passes, as while another process has this one stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    moved = rename(from.c_str(), to.c_str()) == 0;
    at_the_move = test::ListTree(to);
  });

  testing::internal::CaptureStderr();
  if (c.walk) {
    SweepFolder(tree.string(), "obj");
  } else {
    platform::RunCommandLine("rd /S /Q \"" + tree.string() + "\"/\"obj");
  }
  platform::FinishCommands();
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(moved);
  EXPECT_EQ(err, Replaced(Replaced(c.said, "OUT", out.string()), "T", tree.string()));
  EXPECT_EQ(test::ListTree(to), at_the_move);
  EXPECT_EQ(test::ListTree(tree), std::vector<std::string>{});
}

const InstantCase kInstantCases[] = {
    {"OpenedAndAMomentPassed", "obj/p/d/f{0..9}", false, platform::RemovalInstant::kOpened,
     "obj/p/d", "obj/p",
     "rd: T/obj/p: moved out of its place while it was removed; left where it went\n"},
    {"EmptiedAndItsParentMoves", "obj/p/d/f", false, platform::RemovalInstant::kBeforeRemoved,
     "obj/p/d", "obj/p",
     "rd: T/obj/p: moved out of its place while it was removed; left where it went\n"},
    // The walk is done with the folder by then, and the removal goes on beside it.
    {"EmptiedAndTheFolderOfTheMatchMoves", "a/obj/f", true,
     platform::RemovalInstant::kBeforeRemoved, "a/obj", "a",
     "rd: T/a/obj: moved out of its place while it was removed; left where it went\n"},
};

INSTANTIATE_TEST_SUITE_P(Sweep, MoveAtAnInstant, testing::ValuesIn(kInstantCases),
                         [](const testing::TestParamInfo<InstantCase>& param) {
                           return std::string(param.param.name);
                         });

// A folder moved away and back just as the walk opens it is not taken for gone: the walk looks
// again, and sweeps it, near the top of the tree and deep down alike.
TEST(MoveAwayAndBack, AsTheWalkOpensAFolderItIsSweptStill) {
  for (int levels : {0, 20}) {
    SCOPED_TRACE(levels);
    std::string above = "a";
    for (int level = 0; level < levels; ++level) above += "/c";
    test::TempFolder work;
    const fs::path tree = work.path() / "T";
    test::MakeTree(work.path(), {"OUT/", "T/" + above + "/b/obj/f"});
    const fs::path folder = tree / above / "b";
    const fs::path away = work.path() / "OUT" / "b";
    int calls = 0;
    platform::SetRemovalHook(platform::RemovalInstant::kFolderToOpen, [&](const std::string& path) {
      if (path != folder.string()) return;
      ++calls;
      if (calls == 1) rename(folder.c_str(), away.c_str());
      if (calls == 2) rename(away.c_str(), folder.c_str());
    });
    testing::internal::CaptureStderr();
    SweepFolder(tree.string(), "obj");
    platform::FinishCommands();
    const std::string err = testing::internal::GetCapturedStderr();
    platform::SetRemovalHook(platform::RemovalInstant::kFolderToOpen, nullptr);

    EXPECT_GE(calls, 2);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(folder / "obj"));
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(test::ListTree(work.path() / "OUT"), std::vector<std::string>{});
  }
}

// A directory of a removal moved elsewhere in the tree, to the same depth, has left the match as
// surely as one moved out of the tree, though a climb from it still reaches the root; a namesake
// moved into the match's place is not the match; a match renamed, even where it stays, is no
// longer what was to be removed; but one that another process removed is gone, not moved. Either is
// left whole, and what left is named once. The match is removed by a command alone, so that the
// walk does not come upon what moved; with openat2 and without.
struct SidewaysCase {
  const char* name;
  const char* match;              // below the work folder
  std::vector<const char*> tree;  // below the work folder
  platform::RemovalInstant instant;
  const char* at;  // below the work folder: the directory at that instant
  // Made in turn, below the work folder; to an empty name: removed, as by another process.
  std::vector<std::pair<const char*, const char*>> moves;
  const char* removed;  // below the work folder: the folder that goes, of those there after the
                        // moves; empty for none
  const char* said;
};

void PrintTo(const SidewaysCase& c, std::ostream* os) {
  *os << c.name;
}

class MoveWithinTheTree : public testing::TestWithParam<std::tuple<SidewaysCase, bool>> {
 protected:
  void SetUp() override {
    platform::SetWorkThreads(1);
    platform::SetResolvingBeneath(std::get<1>(GetParam()));
  }
  void TearDown() override {
    platform::SetRemovalHook(std::get<0>(GetParam()).instant, nullptr);
    platform::SetResolvingBeneath(true);
    platform::SetWorkThreads(0);
  }
};

TEST_P(MoveWithinTheTree, LeavesWhatLeftTheMatchWhole) {
  const SidewaysCase& c = std::get<0>(GetParam());
  test::TempFolder work;
  std::vector<std::string> entries;
  for (const char* pattern : c.tree) {
    for (const std::string& entry : Expand(pattern)) entries.push_back(entry);
  }
  test::MakeTree(work.path(), entries);
  std::vector<std::string> at_the_moves;
  bool moved = false;
  platform::SetRemovalHook(c.instant, [&](const std::string& path) {
    if (path != (work.path() / c.at).string() || moved) return;
    // A tick of the clock passes, as while another process has this one stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    moved = true;
    for (const auto& [from, to] : c.moves) {
      if (*to == '\0') {
        test::RemoveTree(work.path() / from);
        moved = moved && !fs::exists(work.path() / from);
      } else {
        moved = moved && rename((work.path() / from).c_str(), (work.path() / to).c_str()) == 0;
      }
    }
    at_the_moves = test::ListTree(work.path());
  });

  testing::internal::CaptureStderr();
  platform::RunCommandLine("rd /S /Q \"" + (work.path() / c.match).string() + "\"");
  platform::FinishCommands();
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(moved);
  EXPECT_EQ(err, Replaced(c.said, "T/", (work.path() / "T").string() + "/"));
  std::vector<std::string> kept;
  for (const std::string& entry : at_the_moves) {
    if (*c.removed == '\0' || entry.rfind(c.removed, 0) != 0) kept.push_back(entry);
  }
  EXPECT_EQ(test::ListTree(work.path()), kept);
}

const SidewaysCase kSidewaysCases[] = {
    {"PartOfTheMatchToTheSameDepth",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/k/"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj/p", "T/k/p"}},
     "T/obj/",
     "rd: T/obj/p: moved out of its place while it was removed; left where it went\n"},
    // Checked on the way from the folder 16 levels above it to the root.
    {"DeepPartOfTheMatchToTheSameDepth",
     "T/obj",
     {"T/obj/s/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/d/f{0..9}", "T/k/"},
     platform::RemovalInstant::kOpened,
     "T/obj/s/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/d",
     {{"T/obj/s", "T/k/s"}},
     "T/obj/",
     "rd: T/obj/s: moved out of its place while it was removed; left where it went\n"},
    {"MatchReplacedByANamesake",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/other/p/d/g{0..9}"},
     platform::RemovalInstant::kOpened,
     "T/obj/p",
     {{"T/obj", "obj"}, {"T/other", "T/obj"}},
     "",
     "rd: T/obj: moved out of its place while it was removed; left where it went\n"},
    // Renamed, or swapped with a folder beside it, the match is no longer what was to be removed,
    // though every directory in it is still in it.
    {"MatchRenamed",
     "T/obj",
     {"T/obj/p/d/f{0..9}"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj", "T/keep"}},
     "",
     "rd: T/obj: moved out of its place while it was removed; left where it went\n"},
    {"MatchSwappedWithAFolderBesideIt",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/zz/g{0..4}"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj", "T/swap"}, {"T/zz", "T/obj"}, {"T/swap", "T/zz"}},
     "",
     "rd: T/obj: moved out of its place while it was removed; left where it went\n"},
    // Removed by another process, and its name given to a folder, an empty one, a file or a link:
    // gone, not moved, and what bears the name now is not removed.
    {"MatchRemovedAndItsNameTaken",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/other/g"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj", ""}, {"T/other", "T/obj"}},
     "",
     ""},
    {"MatchRemovedAndAnEmptyFolderTakesItsName",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/other/"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj", ""}, {"T/other", "T/obj"}},
     "",
     ""},
    {"MatchRemovedAndAFileTakesItsName",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/file"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj", ""}, {"T/file", "T/obj"}},
     "",
     ""},
    {"MatchRemovedAndALinkOutTakesItsName",
     "T/obj",
     {"T/obj/p/d/f{0..9}", "T/link -> ../canary", "canary/c"},
     platform::RemovalInstant::kOpened,
     "T/obj/p/d",
     {{"T/obj", ""}, {"T/link", "T/obj"}},
     "",
     ""},
    // The match is checked on the way from the folder 16 levels down to the root.
    {"MatchRenamedAboveADeepPart",
     "T/obj",
     {"T/obj/s/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/x/d/f{0..9}"},
     platform::RemovalInstant::kOpened,
     "T/obj/s/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/x/d",
     {{"T/obj", "T/keep"}},
     "",
     "rd: T/obj: moved out of its place while it was removed; left where it went\n"},
    // A match 18 levels down: checked from the directory, between its anchor and the match.
    {"DeepMatchRenamed",
     "T/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj",
     {"T/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj/p/d/f{0..9}"},
     platform::RemovalInstant::kOpened,
     "T/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj/p/d",
     {{"T/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj", "T/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/keep"}},
     "",
     "rd: T/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/c/obj: moved out of its place while it was removed; "
     "left where it went\n"},
};

INSTANTIATE_TEST_SUITE_P(Sweep, MoveWithinTheTree,
                         testing::Combine(testing::ValuesIn(kSidewaysCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<SidewaysCase, bool>>& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_WithOpenat2" : "_WithoutOpenat2");
                         });

}  // namespace
