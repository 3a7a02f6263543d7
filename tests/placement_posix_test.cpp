// A place deep in a match is vouched for by what the same thread found below the root a moment
// before, so that a check costs the same at any depth. What vouches must have been found in the
// same match, and on the way through it: else a directory moved elsewhere in the tree, to the same
// depth, would pass for one still in the match. Each case checks a place, moves a folder, and at
// once checks another place, which has left its match.
#include "platform/posix/placement_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/mount_point_posix.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"
#include "support/tree.h"

namespace {

using platform::Placed;
using platform::Placement;

// A directory reached from the root one name at a time, as a removal reaches it: open, with its
// place. The folder at match_depth is its match.
struct Reached {
  int fd = -1;
  Placement place;
};

Reached Reach(int root_fd, const platform::DirectoryId& root_id, const std::string& path,
              std::size_t match_depth) {
  Reached reached;
  reached.place = platform::RootPlacement(root_fd, root_id);
  platform::DirectoryId id = root_id;
  int fd = dup(root_fd);
  std::string::size_type from = 0;
  while (from < path.size()) {
    std::string::size_type slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(from, slash - from);
    from = slash + 1;
    reached.place = platform::PlacementBelow(reached.place, id, name);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
    if (fd < 0 || !platform::Identify(fd, id)) return reached;
    if (reached.place.depth == match_depth) {
      reached.place = platform::MatchPlacement(reached.place, id, name);
    }
  }
  reached.fd = fd;
  return reached;
}

std::string Chain(const std::string& name, int levels) {
  std::string chain;
  for (int level = 0; level < levels; ++level) chain += (level > 0 ? "/" : "") + name;
  return chain;
}

struct VouchCase {
  const char* name;
  std::vector<std::string> folders;  // below T
  std::string first;                 // below T: checked first, in place
  std::size_t first_match;           // its match's depth
  std::string moved;                 // below T: it goes to moved_to, its checked place left
  std::string moved_to;              // below T, or outside it by ".."
  std::string second;                // below T, before the move: checked after it
  std::size_t second_match;
};

void PrintTo(const VouchCase& c, std::ostream* os) {
  *os << c.name;
}

class Vouching : public testing::TestWithParam<VouchCase> {};

TEST_P(Vouching, APlaceThatLeftItsMatchIsNotVouchedForByAnother) {
  const VouchCase& c = GetParam();
  // A check made in another tick of the clock climbs to the root, and finds the move anyway:
  // the case is tried until both checks fall in one tick.
  for (int attempt = 0; attempt < 20; ++attempt) {
    test::TempFolder work;
    const std::filesystem::path tree = work.path() / "T";
    std::vector<std::string> entries;
    for (const std::string& folder : c.folders) entries.push_back("T/" + folder + "/");
    test::MakeTree(work.path(), entries);
    const int root_fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    platform::DirectoryId root_id;
    ASSERT_TRUE(root_fd >= 0 && platform::Identify(root_fd, root_id));
    const Reached second = Reach(root_fd, root_id, c.second, c.second_match);
    ASSERT_GE(second.fd, 0);
    ASSERT_EQ(rename((tree / c.moved).c_str(), (tree / c.moved_to).c_str()), 0);
    const Reached first = Reach(root_fd, root_id, c.first, c.first_match);
    ASSERT_GE(first.fd, 0);

    const long long tick = platform::Recheck::Tick();
    const Placed first_placed = platform::StillInPlace(first.fd, first.place);
    const Placed second_placed = platform::StillInPlace(second.fd, second.place);
    const bool one_tick = platform::Recheck::Tick() == tick;
    close(first.fd);
    close(second.fd);
    close(root_fd);

    EXPECT_EQ(first_placed, Placed::kInPlace);
    EXPECT_EQ(second_placed, Placed::kLeft);
    if (one_tick || testing::Test::HasFailure()) return;
  }
  GTEST_SKIP() << "no two checks fell in one tick of the clock";
}

const std::string kFifteen = Chain("c", 15);

const VouchCase kVouchCases[] = {
    // The first place's anchor is the folder 16 levels down, above its match; the second climbs
    // to that anchor through its own match, deeper down, from which a folder has moved to a
    // neighbour at the same depth.
    {"ClimbToAKnownAnchorPassesTheMatch",
     {kFifteen + "/a/c/c/c/obj/y/f/f/f/f", kFifteen + "/a/c/c/c/k",
      kFifteen + "/a/c/c/c/obj/x/" + Chain("g", 19)},
     kFifteen + "/a/c/c/c/obj/y/f/f/f/f",
     20,
     kFifteen + "/a/c/c/c/obj/x",
     kFifteen + "/a/c/c/c/k/x",
     kFifteen + "/a/c/c/c/obj/x/" + Chain("g", 19),
     20},
    // Both anchors are the same folder 16 levels down, which has moved from one match into
    // another: found in the first, it vouches for no place of the second.
    {"AnchorFoundInAnotherMatch",
     {"obj/s/" + Chain("c", 14) + "/p", "obj2/"},
     "obj2/s/" + Chain("c", 14) + "/p",
     1,
     "obj/s",
     "obj2/s",
     "obj/s/" + Chain("c", 14) + "/p",
     1},
    // The second place's anchor, 16 levels down, has left the tree with a folder above it: the
    // first place's anchor, at the same depth, is another folder and vouches for nothing else.
    {"AnchorNotAmongThoseFound",
     {"obj/s/" + Chain("c", 14) + "/p", "obj/t/" + Chain("c", 14) + "/q"},
     "obj/s/" + Chain("c", 14) + "/p",
     1,
     "obj/t",
     "../t",
     "obj/t/" + Chain("c", 14) + "/q",
     1},
    // The second place climbs to the deepest anchor found, which is its own anchor's anchor; a
    // folder between the two has left the tree.
    {"ClimbToTheDeepestAnchorFound",
     {"obj/s/" + Chain("c", 14) + "/p", "obj/s/" + Chain("c", 14) + "/u/" + Chain("c", 16)},
     "obj/s/" + Chain("c", 14) + "/p",
     1,
     "obj/s/" + Chain("c", 14) + "/u",
     "../u",
     "obj/s/" + Chain("c", 14) + "/u/" + Chain("c", 16),
     1},
};

INSTANTIATE_TEST_SUITE_P(Placement, Vouching, testing::ValuesIn(kVouchCases),
                         [](const testing::TestParamInfo<VouchCase>& param) {
                           return std::string(param.param.name);
                         });

// A process stopped halfway up a climb to the root comes back to a tree in which a folder the climb
// has passed may have left: the climb is made again, and finds that it has. The folder moves
// between two steps of the climb, after a pause shorter than a tick of the clock, on a thread of
// its own so that no earlier check vouches for anything.
TEST(Vouching, AClimbThatPausedIsMadeAgain) {
  test::TempFolder work;
  const std::filesystem::path tree = work.path() / "T";
  const std::string above = "obj/" + Chain("c", 19);  // depth 20, between the two anchors passed
  test::MakeTree(work.path(), {"T/" + above + "/" + Chain("c", 21) + "/", "OUT/"});
  const int root_fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  platform::DirectoryId root_id;
  ASSERT_TRUE(root_fd >= 0 && platform::Identify(root_fd, root_id));
  const Reached deep = Reach(root_fd, root_id, above + "/" + Chain("c", 21), 1);
  ASSERT_GE(deep.fd, 0);
  bool moved = false;
  platform::SetClimbHook([&](std::size_t depth) {
    if (depth != 16 || moved) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    moved = rename((tree / above).c_str(), (work.path() / "OUT/c").c_str()) == 0;
  });
  Placed placed = Placed::kUnknown;
  std::thread([&] { placed = platform::StillInPlace(deep.fd, deep.place); }).join();
  platform::SetClimbHook(nullptr);
  close(deep.fd);
  close(root_fd);

  ASSERT_TRUE(moved);
  EXPECT_EQ(placed, Placed::kLeft);
}

}  // namespace
