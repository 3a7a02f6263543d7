// Names that Windows cannot hold, listed all the same, as a share served by another system may
// list them and Wine lists a host's: a separator, a wildcard or a control character in a name, or
// U+FFFD where the host's name is no UTF-8.
// Such a folder is neither walked nor removed, and is named; joined to its folder's path, its name
// would read as other names or as a pattern, and lead the walk or rd outside the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/run.h"
#include "support/tree.h"
#include "support/wine_host.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct HostNameCase {
  const char* name;
  const char* make;               // for the host's sh, in the fixture
  std::vector<std::string> args;  // "{root}" stands for the fixture
  std::vector<std::string> left;  // below the fixture, as the host sees it
  std::vector<std::string> err;   // the lines on standard error, "{root}" likewise
};

void PrintTo(const HostNameCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Expand(std::string text, const std::string& root) {
  for (std::string::size_type at; (at = text.find("{root}")) != std::string::npos;) {
    text.replace(at, 6, root);
  }
  return text;
}

const std::string kLeft =
    "Vantrim: left in place, neither walked nor removed, as Windows cannot name it: ";

class HostNames : public testing::TestWithParam<HostNameCase> {};

TEST_P(HostNames, AreNeitherWalkedNorRemovedAndAreNamed) {
  const HostNameCase& c = GetParam();
  test::TempFolder work;
  if (!test::RunHostShell(c.make, work.path())) GTEST_SKIP() << "no host shell: not under Wine";
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Expand(arg, work.str()));

  test::Outcome outcome = test::RunVantrim(args);

  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> err;
  for (const std::string& line : c.err) err.push_back(Expand(line, work.str()));
  std::sort(err.begin(), err.end());
  EXPECT_EQ(Lines(outcome.err), err);
  std::vector<std::string> left = c.left;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(test::HostListing(work.path()), left);
}

const HostNameCase kHostNameCases[] = {
    // Joined to its folder, "x\..\..\out" would name the folder out beside the tree, and its obj.
    {"BackslashNameClimbingOut",
     R"(mkdir -p 'bs/w/x\..\..\out/obj' bs/out/obj bs/w/src/obj && : > bs/out/obj/keep &&
        : > 'bs/w/x\..\..\out/obj/f')",
     {"{root}\\bs\\w", "obj"},
     {"bs", "bs/out", "bs/out/obj", "bs/out/obj/keep", "bs/w", "bs/w/src", R"(bs/w/x\..\..\out)",
      R"(bs/w/x\..\..\out/obj)", R"(bs/w/x\..\..\out/obj/f)"},
     {kLeft + R"({root}\bs\w\x\..\..\out)"}},
    // Directly below mainfolder, "x\..\.." would send the walk to mainfolder's parent.
    {"DotDotNameBelowMainfolder",
     R"(mkdir -p 'w/x\..\..' w/src/obj other/obj && : > other/obj/keep)",
     {"{root}\\w", "obj"},
     {"other", "other/obj", "other/obj/keep", "w", "w/src", R"(w/x\..\..)"},
     {kLeft + R"({root}\w\x\..\..)"}},
    // rd would read "obj*" as a pattern and remove the plain twin, which is no match.
    {"WildcardNamesBesideTheirPlainTwins",
     R"(mkdir -p 'w/obj*/in' 'w/ob?/in' w/obj/in)",
     {"{root}\\w", "obj*"},
     {"w", "w/ob?", "w/ob?/in", "w/obj", "w/obj*", "w/obj*/in", "w/obj/in"},
     {kLeft + "{root}\\w\\ob?", kLeft + "{root}\\w\\obj*"}},
    // A folder that is there and cannot be opened is named, never taken for gone (Wine's words).
    {"MainfolderWindowsCannotHold",
     "mkdir -p 'w*/obj'",
     {"{root}\\w*", "obj"},
     {"w*", "w*/obj"},
     {"Vantrim: cannot hold {root}\\w* in place while the sweep runs, so nothing is swept: "
      "Invalid name"}},
    // Wine shows a host's name that is no UTF-8 with U+FFFD, so "q\x88" and "q\x8b" read alike,
    // and opened by that name either may be reached: here one is a link out of the tree, which
    // comes first in one of the two folders whatever order the host lists them in.
    {"NamesNoUtf8BesideAHostLink",
     R"sh(mkdir -p canary/obj "w/a/q$(printf '\210')/obj" "w/b/q$(printf '\213')/obj" w/c/obj &&
        : > canary/obj/keep && : > "w/a/q$(printf '\210')/obj/f" &&
        : > "w/b/q$(printf '\213')/obj/f" && ln -s ../../canary "w/a/q$(printf '\213')" &&
        ln -s ../../canary "w/b/q$(printf '\210')")sh",
     {"{root}\\w", "obj"},
     {"canary", "canary/obj", "canary/obj/keep", "w", "w/a", "w/a/q\x88", "w/a/q\x88/obj",
      "w/a/q\x88/obj/f", "w/a/q\x8b", "w/b", "w/b/q\x88", "w/b/q\x8b", "w/b/q\x8b/obj",
      "w/b/q\x8b/obj/f", "w/c"},
     {kLeft + "{root}\\w\\a\\q\xef\xbf\xbd", kLeft + "{root}\\w\\b\\q\xef\xbf\xbd"}},
    // A control character is named by its number, so that the line stays one line.
    {"TabAndBarInNames",
     R"(mkdir -p "w/a$(printf '\t')b/obj" 'w/a|b/obj' w/c/obj)",
     {"{root}\\w", "obj"},
     {"w", "w/a\tb", "w/a\tb/obj", "w/a|b", "w/a|b/obj", "w/c"},
     {kLeft + "{root}\\w\\a\\tb", kLeft + "{root}\\w\\a|b"}},
};

INSTANTIATE_TEST_SUITE_P(Wine, HostNames, testing::ValuesIn(kHostNameCases),
                         [](const testing::TestParamInfo<HostNameCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
