// What a match holds is looked through before rd meets it. Wine's rd follows a host's link in a
// match, to a folder or a file, and joins a host's name that Windows cannot hold as it is to the
// match's path, where "..\..\..\canary", "..." or ".. " reads as a place outside the match. A
// match that holds either is left in place and named, with what was met in it; a clean match beside
// it is removed; the canary outside the tree stays whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "support/host_win32.h"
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
  std::vector<std::string> left;  // beside kCommonLeft, as the host sees it; "{n}" as below
  std::string err;  // "{root}" stands for the fixture, "{n}" for a name of 60 characters
};

void PrintTo(const ContentsCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Expand(std::string text, const std::string& root) {
  for (std::string::size_type at; (at = text.find("{root}")) != std::string::npos;) {
    text.replace(at, 6, root);
  }
  for (std::string::size_type at; (at = text.find("{n}")) != std::string::npos;) {
    text.replace(at, 3, std::string(60, 'n'));
  }
  return text;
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
  EXPECT_EQ(outcome.err, Expand(c.err, work.str()) + "\n");
  std::vector<std::string> left = kCommonLeft;
  for (const std::string& entry : c.left) left.push_back(Expand(entry, work.str()));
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
    // Past 260 characters, where Wine names no handle's final path.
    {"LinkToAFilePastTheLongestPath",
     "n=$(printf 'n%.0s' $(seq 60)) && mkdir -p w/m/obj/$n/$n/$n/$n && "
     "ln -s ../../../../../../../canary/keep/f w/m/obj/$n/$n/$n/$n/flnk",
     {"w/m/obj/{n}", "w/m/obj/{n}/{n}", "w/m/obj/{n}/{n}/{n}", "w/m/obj/{n}/{n}/{n}/{n}",
      "w/m/obj/{n}/{n}/{n}/{n}/flnk"},
     kLink + R"({root}\w\m\obj\{n}\{n}\{n}\{n}\flnk)"},
};

INSTANTIATE_TEST_SUITE_P(Wine, Contents, testing::ValuesIn(kContentsCases),
                         [](const testing::TestParamInfo<ContentsCase>& param) {
                           return std::string(param.param.name);
                         });

// A host's link to a file at the same path on another drive (the tests' R:, beside T: on the host)
// reads, from the root of its volume, as the file listed: its volume tells it apart.
TEST(Contents, LinkToTheSamePathOnAnotherDriveLeavesTheMatch) {
  test::RootDrive drive;
  if (drive.root().empty()) GTEST_SKIP() << "no drive of the tests' own";
  test::TempFolder work;
  const std::string here = work.path().filename().string();
  test::MakeTree(drive.root(), {here + "/w/m/obj/f"});
  if (!test::RunHostShell("mkdir -p w/m/obj && ln -s ../../../../../wine-root-drive/" + here +
                              "/w/m/obj/f w/m/obj/f",
                          work.path()) ||
      !fs::exists(work.path() / "w" / "m" / "obj" / "f")) {
    GTEST_SKIP() << "no host shell, or the drives are not laid out as tools/wine-run.sh lays them";
  }

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, kLink + work.str() + "\\w\\m\\obj\\f\n");
  EXPECT_TRUE(fs::exists(drive.root() / here / "w" / "m" / "obj" / "f"));
}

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

// While the match is looked through, the host puts a link to the canary in place of a folder that
// the look has listed but not yet opened: opened by its name, it is not the folder listed, and
// the match is left. The host's shell starts that as soon as a file of the folder listed first
// (which holds 3,000 files, each opened in turn) is open; it is thousands of opens ahead.
TEST(Contents, FolderReplacedByAHostLinkWhileLookedThroughLeavesTheMatch) {
  test::TempFolder work;
  if (!test::RunHostShell("mkdir -p canary/keep w/obj/x w/obj/y && : > canary/keep/f",
                          work.path())) {
    GTEST_SKIP() << "no host shell: not under Wine";
  }
  const std::vector<test::Listed> listed = test::ListFolder(work.path() / "w" / "obj");
  ASSERT_EQ(listed.size(), 2u);
  const std::string first = listed[0].name;
  const std::string second = listed[1].name;
  ASSERT_TRUE(
      test::RunHostShell("cd w/obj/" + first + " && seq 1 3000 | xargs touch", work.path()));
  const std::string opened = "*/" + work.path().filename().string() + "/w/obj/" + first + "/*";
  ASSERT_TRUE(test::RunHostShell(
      "(i=0; until find /proc/[0-9]*/fd -lname '" + opened +
          "' 2>/dev/null | grep -q . || [ $i -ge 2000 ]; do i=$((i+1)); done; "
          "[ $i -lt 2000 ] && cd w/obj && mv " +
          second + " " + second + ".moved && ln -s ../../canary " + second + ") >/dev/null 2>&1 &",
      work.path()));

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  ASSERT_TRUE(test::IsLink(work.path() / "w" / "obj" / second)) << "the host made no link";
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "Vantrim: left in place, as a folder in it changed while it was looked through: " +
                work.str() + "\\w\\obj\\" + second + "\n");
  const std::vector<std::string> canary = test::HostListing(work.path() / "canary");
  EXPECT_EQ(canary, (std::vector<std::string>{"keep", "keep/f"}));
}

}  // namespace
