// What the walk opens and hands to rd is the folder it listed, and what it says after rd is true:
// a folder or a match that a host's link has replaced since it was listed is named and left, and
// nothing the link leads to is reached; "still in place after rd" is said of no folder that is
// gone, neither where a twin by case remains nor where another sweep of the same tree removed it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/win32/wide_win32.h"
#include "support/host_win32.h"
#include "support/run.h"
#include "support/tree.h"
#include "support/wine_host.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage = "usage: Vantrim mainfolder wanted_dir\n";

struct ReplacedCase {
  const char* name;
  std::vector<std::string> tree;  // w is swept; canary lies outside it
  const char* first;              // listed first, and holding the first match
  const char* claimed;            // listed next: holding a match whose claim another holds
  const char* replaced;           // listed last; renamed to replaced + ".moved" during the first rd
  const char* target;             // of the host's link then put in its place
  std::vector<std::string> left;
};

void PrintTo(const ReplacedCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplacedByAHostLink : public testing::TestWithParam<ReplacedCase> {};

// During the first rd, a Windows process renames a folder that the walk has listed but not yet
// opened, and a host's link to a folder outside the tree takes its name: opened by that name, it
// is not the folder listed. The walk does not wait for rd, but it lets every rd of its own end
// before it waits for a claim that another process holds: a match whose claim is held, listed
// between the two, has the walk reach the replaced folder only after the first rd.
TEST_P(ReplacedByAHostLink, IsNamedAndLeftAndNothingItLeadsToIsReached) {
  const ReplacedCase& c = GetParam();
  test::TempFolder work;
  if (!test::RunHostShell("true", work.path())) GTEST_SKIP() << "no host shell: not under Wine";
  test::MakeTree(work.path(), c.tree);
  // The walk takes entries in the order they are listed: the first match comes first.
  const fs::path replaced = (work.path() / fs::u8path(c.replaced)).make_preferred();
  std::vector<test::Listed> siblings = test::ListFolder(replaced.parent_path());
  auto at = [&](const std::string& name) {
    return std::find_if(siblings.begin(), siblings.end(),
                        [&](const test::Listed& entry) { return entry.name == name; });
  };
  ASSERT_LT(at(c.first), at(c.claimed));
  ASSERT_LT(at(c.claimed), at(replaced.filename().string()));
  test::ClaimHolder holder({test::ClaimOn(replaced.parent_path() / c.claimed / "obj")}, 2);
  ASSERT_TRUE(holder.started());

  const fs::path log = work.path() / "interpreter.log";
  test::ScopedVariable real(L"VANTRIM_REAL_COMSPEC", test::Variable(L"ComSpec"));
  test::ScopedVariable comspec(L"ComSpec", test::WindowsPath(INTERPRETER_STAND_IN));
  test::ScopedVariable log_name(L"VANTRIM_INTERPRETER_LOG", log.wstring());
  test::ScopedVariable rename(L"VANTRIM_INTERPRETER_RENAME",
                              replaced.wstring() + L"|" + replaced.wstring() + L".moved");
  test::ScopedVariable link(L"VANTRIM_INTERPRETER_LINK", platform::Widen(c.target));

  test::Outcome outcome = test::RunVantrim({(work.path() / "w").string(), "obj"});

  const std::vector<std::string> said = test::LogLines(log);
  ASSERT_GE(said.size(), 3u);
  ASSERT_EQ(said[1], "renamed");
  ASSERT_EQ(said[2], "linked");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "Vantrim: changed while the sweep was on its way; left in place: " +
                             replaced.string() + "\n");
  std::vector<std::string> left = test::ListTree(work.path());
  left.erase(std::remove(left.begin(), left.end(), "interpreter.log"), left.end());
  EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Wine, ReplacedByAHostLink,
    testing::Values(
        // A folder to walk: through the link, the walk would reach canary/obj and remove it.
        ReplacedCase{
            "FolderToWalk",
            {"w/a/obj/f", "w/a2/obj/f", "w/b/obj/f", "w/b/keep", "canary/obj/keep", "canary/keep"},
            "a",
            "a2",
            "w/b",
            "../canary",
            {"canary/", "canary/keep", "canary/obj/", "canary/obj/keep", "w/", "w/a/", "w/a2/",
             "w/b.moved/", "w/b.moved/keep", "w/b.moved/obj/", "w/b.moved/obj/f", "w/b@"}},
        // A match: rd, handed its path, would empty canary through the link.
        ReplacedCase{"Match",
                     {"w/b/a/obj/f", "w/b/a2/obj/f", "w/b/obj/f", "canary/obj/keep", "canary/keep"},
                     "a",
                     "a2",
                     "w/b/obj",
                     "../../canary",
                     {"canary/", "canary/keep", "canary/obj/", "canary/obj/keep", "w/", "w/b/",
                      "w/b/a/", "w/b/a2/", "w/b/obj.moved/", "w/b/obj.moved/f", "w/b/obj@"}}),
    [](const testing::TestParamInfo<ReplacedCase>& param) {
      return std::string(param.param.name);
    });

// On a file system that tells case apart (a host's, a share's), obj and OBJ are two matches: each
// is removed, and neither is said to stay because its twin answers to its name afterwards.
TEST(AfterRd, CaseTwinsAreBothRemovedAndNeitherIsSaidToStay) {
  test::TempFolder work;
  if (!test::RunHostShell("mkdir -p w/d/obj w/d/OBJ w/keep && : > w/d/obj/f && : > w/d/OBJ/g",
                          work.path())) {
    GTEST_SKIP() << "no host shell: not under Wine";
  }

  test::Outcome outcome = test::RunVantrim({(work.path() / "w").string(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(test::ListTree(work.path() / "w"), (std::vector<std::string>{"d/", "keep/"}));
}

// Two sweeps of one tree at once, as two build jobs may start them: each match goes, once, and
// neither sweep says of any that it stays, nor does rd fail in either.
TEST(AfterRd, TwoSweepsOfOneTreeAtOnceRemoveEverythingAndSayNothing) {
  test::TempFolder work;
  std::vector<std::string> tree;
  std::vector<std::string> left = {"w/"};
  for (int match = 0; match < 60; ++match) {
    const std::string folder = "w/d" + std::to_string(100 + match) + "/";
    for (const char* entry : {"obj/f", "obj/g", "obj/sub/h", "obj/sub/deeper/i", "keep"}) {
      tree.push_back(folder + entry);
    }
    left.push_back(folder);
    left.push_back(folder + "keep");
  }
  test::MakeTree(work.path(), tree);
  const std::vector<std::string> sweep = {(work.path() / "w").string(), "obj"};

  std::vector<test::Outcome> outcomes = test::RunVantrimTogether({sweep, sweep});

  for (const test::Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kUsage);
    EXPECT_EQ(outcome.err, "");
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(test::ListTree(work.path()), left);
}

}  // namespace
