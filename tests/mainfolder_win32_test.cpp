// mainfolder on Windows is read once, at start, as the listing reads "mainfolder\*.*": the folder
// listed is the folder whose matches are removed, whatever form it was typed in. The current
// folder is R:\W, on a drive whose root the test may sweep; each form names the root, R:\W or
// R:\W\W, and only the matches in the folder it names go. A \\?\ mainfolder is the folder it
// names as it stands.
#include <gtest/gtest.h>

#include "support/host_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

struct MainfolderCase {
  const char* name;
  const char* typed;  // "{drive}" stands for the drive, as in "R:"
  std::vector<std::string> left;
};

void PrintTo(const MainfolderCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> kTree = {"obj/f",     "a/obj/f",   "keep/k",  "W/obj/f",
                                        "W/a/obj/f", "W/W/obj/f", "W/keep/k"};

// What each folder leaves of the tree, when it is the one swept.
const std::vector<std::string> kRootSwept = {"W/",       "W/W/", "W/a/",  "W/keep/",
                                             "W/keep/k", "a/",   "keep/", "keep/k"};
const std::vector<std::string> kCurrentSwept = {"W/",       "W/W/",   "W/a/",   "W/keep/",
                                                "W/keep/k", "a/",     "a/obj/", "a/obj/f",
                                                "keep/",    "keep/k", "obj/",   "obj/f"};
const std::vector<std::string> kInnerSwept = {
    "W/",      "W/W/", "W/a/",   "W/a/obj/", "W/a/obj/f", "W/keep/", "W/keep/k", "W/obj/",
    "W/obj/f", "a/",   "a/obj/", "a/obj/f",  "keep/",     "keep/k",  "obj/",     "obj/f"};

class Mainfolder : public testing::TestWithParam<MainfolderCase> {};

TEST_P(Mainfolder, TheFolderListedIsTheFolderSwept) {
  const MainfolderCase& c = GetParam();
  test::RootDrive drive;
  if (drive.root().empty()) GTEST_SKIP() << "no drive of the tests' own to sweep the root of";
  test::MakeTree(drive.root(), kTree);
  std::string typed = c.typed;
  const std::string letter = drive.root().string().substr(0, 2);
  if (typed.compare(0, 7, "{drive}") == 0) typed = letter + typed.substr(7);

  test::Outcome outcome =
      test::RunVantrim({typed, "obj"}, test::Streams::kBoth, {}, letter + "\\W");

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(test::ListTree(drive.root()), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Mainfolder,
    testing::Values(
        // "R:" names the root, as "R:\*.*" lists it, not the current folder on R:.
        MainfolderCase{"DriveAlone", "{drive}", kRootSwept},
        MainfolderCase{"DriveDot", "{drive}.", kCurrentSwept},
        MainfolderCase{"DriveDotDot", "{drive}..", kRootSwept},
        MainfolderCase{"DriveRelativeFolder", "{drive}W", kInnerSwept},
        // "\" and "/" name the root of the current drive, never a share ("\\obj").
        MainfolderCase{"Backslash", "\\", kRootSwept}, MainfolderCase{"Slash", "/", kRootSwept},
        MainfolderCase{"Empty", "", kRootSwept},
        MainfolderCase{"RootRelative", "\\W", kCurrentSwept},
        MainfolderCase{"Relative", "W", kInnerSwept},
        MainfolderCase{"TrailingSeparators", "{drive}\\W\\\\", kCurrentSwept}),
    [](const testing::TestParamInfo<MainfolderCase>& param) {
      return std::string(param.param.name);
    });

// A \\?\ mainfolder is taken as it stands, as Windows takes it: a dot or a blank at the end of a
// name is kept, so that "m2." is not its neighbour "m2"; "." and ".." are names that no folder has,
// and a path that holds them, or an empty name, or a name that Windows cannot hold, names no
// folder: nothing is swept, and that is said.
struct LiteralCase {
  const char* name;
  const char* typed;    // after \\?\ and the fixture
  const char* removed;  // the one match that goes, or nullptr
  const char* err;      // "{typed}" stands for the whole typed path
};

void PrintTo(const LiteralCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> kLiteralTree = {"m1/obj/f", "m1-sib/obj/f", "m2/obj/f", "m2./obj/f",
                                               "m2 /obj/f"};
const char kNotPassed[] =
    "Vantrim: left in place, its path cannot be passed safely to the command interpreter: "
    "{typed}\\obj\n";
const char kDotNames[] =
    "Vantrim: cannot read {typed} as a path, so nothing is swept: a \\\\?\\ path is taken as it "
    "stands, where \".\" and \"..\" are names that no folder has\n";
const char kNoName[] =
    "Vantrim: cannot read {typed} as a path, so nothing is swept: a \\\\?\\ path is taken as it "
    "stands, and it holds a name that no folder has\n";

class LiteralMainfolder : public testing::TestWithParam<LiteralCase> {};

TEST_P(LiteralMainfolder, IsTakenAsItStands) {
  const LiteralCase& c = GetParam();
  test::TempFolder work;
  test::MakeTree(work.path(), kLiteralTree);
  const std::vector<std::string> before = test::ListTree(work.path());
  const std::string typed = "\\\\?\\" + work.str() + c.typed;

  test::Outcome outcome = test::RunVantrim({typed, "obj"});

  EXPECT_EQ(outcome.status, 0);
  std::string err = c.err;
  const std::string::size_type at = err.find("{typed}");
  if (at != std::string::npos) err.replace(at, 7, typed);
  EXPECT_EQ(outcome.err, err);
  std::vector<std::string> left;
  const std::string removed = c.removed != nullptr ? c.removed : "-";
  for (const std::string& entry : before) {
    if (entry.compare(0, removed.size(), removed) != 0) left.push_back(entry);
  }
  EXPECT_EQ(test::ListTree(work.path()), left);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LiteralMainfolder,
    testing::Values(LiteralCase{"Plain", "\\m1", "m1/obj", ""},
                    LiteralCase{"TrailingSeparator", "\\m1\\", "m1/obj", ""},
                    // rd would drop the dot or the blank, and remove m2\obj: neither goes.
                    LiteralCase{"TrailingDotIsKept", "\\m2.", nullptr, kNotPassed},
                    LiteralCase{"TrailingBlankIsKept", "\\m2 ", nullptr, kNotPassed},
                    LiteralCase{"DotDotIsAName", "\\m1\\..\\m1-sib", nullptr, kDotNames},
                    LiteralCase{"DotIsAName", "\\m1\\.", nullptr, kDotNames},
                    LiteralCase{"EmptyName", "\\\\m1", nullptr, kNoName},
                    LiteralCase{"SlashIsNoSeparator", "/m1", nullptr, kNoName}),
    [](const testing::TestParamInfo<LiteralCase>& param) { return std::string(param.param.name); });

}  // namespace
