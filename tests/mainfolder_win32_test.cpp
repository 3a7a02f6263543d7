// mainfolder on Windows is read once, at start, as the listing reads "mainfolder\*.*": the folder
// listed is the folder whose matches are removed, whatever form it was typed in. The current
// folder is R:\W, on a drive whose root the test may sweep; each form names the root, R:\W or
// R:\W\W, and only the matches in the folder it names go.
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

}  // namespace
