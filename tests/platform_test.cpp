// The platform layer's promises that the walk relies on.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "support/run.h"
#include "support/tree.h"
#include "sweep/sweep.h"

namespace {

// One entry as the listing reported it, where more is what the FindNextFile call that moved onto
// this entry returned.
struct Seen {
  std::string name;
  bool is_directory;
  bool more;
};

// Lists every entry of folder in the order found, or nothing where FindFile fails on the pattern
// folder + separator + "*.*". FindNextFile is called before each entry is read, so each call moves
// onto an entry and says whether one follows it. The loop therefore pushes the last entry too,
// with more false, and stops there.
std::vector<Seen> ListAll(const std::string& folder) {
  std::vector<Seen> seen;
  platform::FileFind find;
  if (!find.FindFile(folder + platform::kSeparator + "*.*")) return seen;
  bool more = true;
  while (more) {
    more = find.FindNextFile();
    seen.push_back({find.GetFileName(), find.IsDirectory(), more});
  }
  return seen;
}

TEST(Listing, ListsEveryEntryWithLookAheadAndRealDirectoriesOnly) {
  test::TempFolder work;
  // The link is made only where this host lets links be made, and the expected names follow the
  // same flag.
  bool links = test::CanMakeLinks(work.path());
  test::MakeTree(work.path(), {"plain.txt", "no-dot/", "dir.with.dots/"});
  if (links) test::MakeTree(work.path(), {"link -> no-dot"});

  std::vector<Seen> seen = ListAll(work.str());

  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The look-ahead rule: with five entries, more is true at indices 0 to 3 and false only at 4.
    EXPECT_EQ(seen[i].more, i + 1 < seen.size()) << seen[i].name;
  }
  std::vector<std::string> directories;
  std::vector<std::string> others;
  // The listing order is not fixed, so entries are split by IsDirectory and sorted before
  // comparing. This means a link to a directory must land among the others.
  for (const Seen& s : seen) (s.is_directory ? directories : others).push_back(s.name);
  std::sort(directories.begin(), directories.end());
  std::sort(others.begin(), others.end());
  // "." and ".." count as directories, and a name with dots is a directory as much as one without.
  EXPECT_EQ(directories, (std::vector<std::string>{".", "..", "dir.with.dots", "no-dot"}));
  std::vector<std::string> expected_others = {"plain.txt"};
  // "link" sorts before "plain.txt", so inserting it at the front keeps expected_others sorted.
  if (links) expected_others.insert(expected_others.begin(), "link");
  EXPECT_EQ(others, expected_others);
}

TEST(Listing, FolderThatCannotBeListedHasNoEntries) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"file"});
  // A path that does not exist and a path naming a file both give an empty listing through the
  // early return in ListAll.
  EXPECT_TRUE(ListAll(work.str() + platform::kSeparator + "missing").empty());
  EXPECT_TRUE(ListAll(work.str() + platform::kSeparator + "file").empty());
}

// Other tests may make and remove folders there meanwhile: what was there both before and after
// must be listed, and nothing that was there neither time.
TEST(Listing, EmptyFolderListsTheRootOfTheCurrentDrive) {
  // Names in the root of the current path's root, read through std::filesystem and sorted so the
  // set algorithms below can use them.
  auto root_entries = [] {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::current_path().root_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = root_entries();
  std::vector<std::string> listed;
  // With an empty folder the pattern starts at the separator. "." and ".." are dropped because
  // directory_iterator never yields them.
  for (const Seen& s : ListAll("")) {
    if (s.name != "." && s.name != "..") listed.push_back(s.name);
  }
  const std::vector<std::string> after = root_entries();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> both;
  std::vector<std::string> either;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(both));
  std::set_union(before.begin(), before.end(), after.begin(), after.end(),
                 std::back_inserter(either));
  // A root with nothing steady in it would make the inclusion checks below pass on anything.
  EXPECT_FALSE(both.empty());
  // All sets are sorted, as std::includes requires. listed must hold every name present both
  // times, and every listed name must have been present at one time or the other.
  EXPECT_TRUE(std::includes(listed.begin(), listed.end(), both.begin(), both.end()));
  EXPECT_TRUE(std::includes(either.begin(), either.end(), listed.begin(), listed.end()));
}

// A walk deeper than its stack can take stops there with one line, and goes on beside it: on a
// stack with room for a hundred levels or two, a match below 400 stays, and one beside goes.
TEST(Walk, PastItsStackSaysWhereItStopped) {
  test::TempFolder work;
  const std::string sep(1, platform::kSeparator);
  std::string chain = "deep";
  for (int level = 0; level < 400; ++level) chain += "/d";
  test::MakeTree(work.path(), {chain + "/obj/f", "beside/obj/f"});

  testing::internal::CaptureStderr();
  // The walk runs on a stack of (1 << 20) + (64 << 10) = 1,048,576 + 65,536 = 1,114,112 bytes.
  // FinishCommands is called within the same run, before the captured error text is read and
  // beside/obj is checked.
  platform::RunWalk(
      [&] {
        SweepFolder(work.str(), "obj");
        platform::FinishCommands();
      },
      (1 << 20) + (64 << 10));
  const std::string err = testing::internal::GetCapturedStderr();

  // How deep the walk got depends on the stack, so only the start and end of the one line are
  // fixed.
  const std::string start = "Vantrim: cannot list " + work.str() + sep + "deep" + sep + "d" + sep;
  const std::string end = sep + "d: too deep for the walk's stack\n";
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err.substr(0, 300);
  EXPECT_EQ(err.substr(0, start.size()), start);
  EXPECT_GE(err.size(), end.size());
  // std::min keeps substr in range when err is shorter than end; the EXPECT_GE above reports that
  // case on its own.
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), end.size())), end);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "beside" / "obj"));
  std::vector<std::string> left = test::ListTree(work.path());
  // The match below the point where the walk stopped is left whole.
  EXPECT_NE(std::find(left.begin(), left.end(), chain + "/obj/f"), left.end());
}

TEST(Names, OnlyLettersFoldAndLengthsCount) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"obj", "OBJ", true},   {"Obj", "oBj", true}, {"obj", "obk", false},
      {"obj", "obj ", false}, {"", "", true},       {"", "obj", false},
      {"[", "{", false},      {"@", "`", false},    {"node_modules", "NODE_MODULES", true},
  };
  // CompareNoCase gives 0 for equal. "[" and "{", like "@" and "`", differ in ASCII by the same
  // 0x20 as a letter's two cases, yet must not compare equal. A trailing space or any length
  // difference also makes names unequal.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " vs " << c.b;
  }
}

}  // namespace
