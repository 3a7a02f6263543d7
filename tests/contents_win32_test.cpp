// What a match holds is looked through before rd meets it. Wine's rd follows a host's link in a
// match, to a folder or a file, and joins a host's name that Windows cannot hold as it is to the
// match's path, where "..\..\..\canary", "..." or ".. " reads as a place outside the match. A
// match that holds either is left in place and named, with what was met in it; a clean match beside
// it is removed; the canary outside the tree stays whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "support/run.h"
#include "support/tree.h"
#include "support/wine_host.h"

namespace {

namespace fs = std::filesystem;

// Beside each case's tree: a canary outside the swept folder w, and a clean match in w.
const std::string kCommon =
    "mkdir -p canary/keep w/clean/obj w/m/obj && : > canary/keep/f && : > w/clean/obj/f";
const std::vector<std::string> kCommonLeft = {"canary",  "canary/keep", "canary/keep/f", "w",
                                              "w/clean", "w/m",         "w/m/obj"};

const std::string kLink = "Vantrim: left in place, as rd would follow a link in it: ";
const std::string kName =
    "Vantrim: left in place, as it holds a name Windows cannot hold as it is: ";

struct ContentsCase {
  const char* name;
  const char* make;               // for the host's sh, in the fixture, after kCommon
  std::vector<std::string> left;  // beside kCommonLeft, as the host sees it
  std::string err;                // "{root}" stands for the fixture
};

void PrintTo(const ContentsCase& c, std::ostream* os) {
  *os << c.name;
}

class Contents : public testing::TestWithParam<ContentsCase> {};

TEST_P(Contents, MatchIsLeftAndNamedAndNothingOutsideIsReached) {
  const ContentsCase& c = GetParam();
  test::TempFolder work;
  if (!test::RunHostShell(kCommon + " && " + c.make, work.path())) {
    GTEST_SKIP() << "no host shell: not under Wine";
  }

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  EXPECT_EQ(outcome.status, 0);
  std::string err = c.err;
  err.replace(err.find("{root}"), 6, work.str());
  EXPECT_EQ(outcome.err, err + "\n");
  std::vector<std::string> left = kCommonLeft;
  left.insert(left.end(), c.left.begin(), c.left.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(test::HostListing(work.path()), left);
}

const ContentsCase kContentsCases[] = {
    {"FolderNameClimbingOut",
     R"(mkdir -p 'w/m/obj/..\..\..\canary')",
     {R"(w/m/obj/..\..\..\canary)"},
     kName + R"({root}\w\m\obj\..\..\..\canary)"},
    {"FileNameClimbingOut",
     R"(: > 'w/m/obj/..\..\..\canary\keep\f')",
     {R"(w/m/obj/..\..\..\canary\keep\f)"},
     kName + R"({root}\w\m\obj\..\..\..\canary\keep\f)"},
    // Windows drops the dots and blanks at the end of a name: rd reads "..." and ".. " as the
    // folder above, and would empty w/m beside the match.
    {"DotsNameReadAsTheFolderAbove",
     "mkdir -p w/m/obj/... w/m/keep && : > w/m/keep/k",
     {"w/m/obj/...", "w/m/keep", "w/m/keep/k"},
     kName + R"({root}\w\m\obj\...)"},
    {"DotsAndBlankNameDeeperDown",
     "mkdir -p 'w/m/obj/a/.. ' w/m/obj/keep && : > w/m/obj/keep/k",
     {"w/m/obj/a", "w/m/obj/a/.. ", "w/m/obj/keep", "w/m/obj/keep/k"},
     kName + R"({root}\w\m\obj\a\.. )"},
    {"LinkToAFolderOutside",
     "ln -s ../../../canary w/m/obj/lnk",
     {"w/m/obj/lnk"},
     kLink + R"({root}\w\m\obj\lnk)"},
    // Wine lists a host's link to a file as a plain file.
    {"LinkToAFileOutside",
     "ln -s ../../../canary/keep/f w/m/obj/flnk",
     {"w/m/obj/flnk"},
     kLink + R"({root}\w\m\obj\flnk)"},
    {"LinkToAFileDeeperDown",
     "mkdir -p w/m/obj/a/b/c && : > w/m/obj/a/f && ln -s ../../../../../../canary/keep/f "
     "w/m/obj/a/b/c/flnk",
     {"w/m/obj/a", "w/m/obj/a/f", "w/m/obj/a/b", "w/m/obj/a/b/c", "w/m/obj/a/b/c/flnk"},
     kLink + R"({root}\w\m\obj\a\b\c\flnk)"},
};

INSTANTIATE_TEST_SUITE_P(Wine, Contents, testing::ValuesIn(kContentsCases),
                         [](const testing::TestParamInfo<ContentsCase>& param) {
                           return std::string(param.param.name);
                         });

// A folder in a match that cannot be listed (another process holds it, sharing nothing) hides
// what it holds: the match is not handed to rd, but left and named, with why.
TEST(Contents, FolderThatCannotBeListedLeavesTheMatch) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/m/obj/held/f", "w/m/obj/g", "w/clean/obj/f"});
  const fs::path held = work.path() / "w" / "m" / "obj" / "held";
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  CloseHandle(holder);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err.rfind("Vantrim: left in place, as a folder in it cannot be looked "
                              "through: " +
                                  held.string() + ": ",
                              0),
            0u)
      << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
  EXPECT_EQ(test::ListTree(work.path()),
            (std::vector<std::string>{"w/", "w/clean/", "w/m/", "w/m/obj/", "w/m/obj/g",
                                      "w/m/obj/held/", "w/m/obj/held/f"}));
}

}  // namespace
