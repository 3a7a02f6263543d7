// What the Windows command interpreter is handed: how it is started, where, and the command after
// /C; and what is said where its rd leaves a match.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/win32/wide_win32.h"
#include "support/host_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;

// The stand-in is %ComSpec%: it logs how it was started, and the real interpreter, the one
// %ComSpec% named before, carries out the command.
class StandIn {
 public:
  explicit StandIn(const fs::path& log)
      : log_(log),
        real_(L"VANTRIM_REAL_COMSPEC", test::Variable(L"ComSpec")),
        comspec_(L"ComSpec", test::WindowsPath(INTERPRETER_STAND_IN)),
        log_name_(L"VANTRIM_INTERPRETER_LOG", log.wstring()) {}

  std::vector<std::string> Lines() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // How the stand-in's command line begins.
  std::string Start() const {
    return "\"" + platform::Narrow(test::WindowsPath(INTERPRETER_STAND_IN)) +
           "\" /D /V:OFF /C rd /S /Q \"";
  }

 private:
  fs::path log_;
  test::ScopedVariable real_;
  test::ScopedVariable comspec_;
  test::ScopedVariable log_name_;
};

// Each component of a path between quotes of its own, as the command writes it.
std::string Quoted(const std::string& path) {
  std::string quoted;
  for (char c : path) quoted += c == '\\' ? std::string("\"\\\"") : std::string(1, c);
  return quoted;
}

// The interpreter is %ComSpec%, started without AutoRun (/D) and without delayed expansion
// (/V:OFF), with the composed command after /C exactly, hostile characters and all.
TEST(Interpreter, IsStartedWithoutAutoRunOrDelayedExpansionAndGetsTheCommandExactly) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/src/obj/f", "w/My Proj/obj/", "w/a!PATH!b/obj/", "w/x&y^z/OBJ/",
                               "w/\xe4\xb8\xad\xe6\x96\x87/obj/"});
  StandIn stand_in(work.path() / "interpreter.log");
  const std::string w = work.str() + "\\w";

  test::Outcome outcome = test::RunVantrim({w, "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // Matches may share an interpreter: each then follows the one before after '" & ', and every
  // line begins as the stand-in's start.
  std::vector<std::string> lines;
  const std::string start = stand_in.Start();
  const std::string join = "\" & rd /S /Q \"";
  for (const std::string& line : stand_in.Lines()) {
    ASSERT_EQ(line.compare(0, start.size(), start), 0) << line;
    for (std::string::size_type at = start.size(), end = 0; at != std::string::npos;
         at = end == std::string::npos ? end : end + join.size()) {
      end = line.find(join, at);
      lines.push_back(start + line.substr(at, end == std::string::npos ? end : end - at));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const char* match : {"My Proj\\obj", "a!PATH!b\\obj", "src\\obj", "x&y^z\\OBJ",
                            "\xe4\xb8\xad\xe6\x96\x87\\obj"}) {
    expected.push_back(start + Quoted(w + "\\" + match));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(test::ListTree(work.path() / "w"),
            (std::vector<std::string>{"My Proj/", "a!PATH!b/", "src/", "x&y^z/",
                                      "\xe4\xb8\xad\xe6\x96\x87/"}));
}

// %ComSpec% written with forward slashes is handed over with backslashes, in Windows' own form:
// the interpreter reads its own name too, and Wine's took "/cmd.exe" in "C:/windows/system32/
// cmd.exe" for a switch and ran md in place of rd.
TEST(Interpreter, ComSpecWithForwardSlashesIsHandedOverWithBackslashes) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/a/obj/f", "w/b/obj/g", "w/keep"});
  const std::string w = work.str() + "\\w";
  StandIn stand_in(work.path() / "interpreter.log");
  test::ScopedVariable slashes(L"ComSpec", platform::Widen(INTERPRETER_STAND_IN));
  ASSERT_NE(std::string(INTERPRETER_STAND_IN).find('/'), std::string::npos);

  test::Outcome through_stand_in = test::RunVantrim({w + "\\a", "obj"});

  EXPECT_EQ(through_stand_in.err, "");
  EXPECT_EQ(stand_in.Lines(),
            (std::vector<std::string>{stand_in.Start() + Quoted(w + "\\a\\obj")}));

  std::wstring real = test::Variable(L"VANTRIM_REAL_COMSPEC");
  std::replace(real.begin(), real.end(), L'\\', L'/');
  test::ScopedVariable real_with_slashes(L"ComSpec", real);

  test::Outcome through_real = test::RunVantrim({w + "\\b", "obj"});

  EXPECT_EQ(through_real.status, 0);
  EXPECT_EQ(through_real.err, "");
  EXPECT_EQ(test::ListTree(work.path() / "w"), (std::vector<std::string>{"a/", "b/", "keep"}));
}

// The interpreter's folder of its own is made in the temporary folder; where that folder's path
// leaves no room for it within MAX_PATH, no interpreter can start there (and Wine hung in the
// attempt): the match is left and named at once.
TEST(Interpreter, TemporaryFolderTooLongForAFolderOfItsOwnLeavesTheMatchNamed) {
  test::TempFolder work;
  // A temporary folder of 243 characters, as a user's may be: the folder of its own would take
  // about 20 more.
  const std::string long_name(242 - work.str().size(), 'c');
  test::MakeTree(work.path(), {"w/obj/f", "w/keep", long_name + "/"});
  const std::wstring temp = test::WindowsPath(work.str() + "/" + long_name);
  test::ScopedVariable temp_variable(L"TEMP", temp);
  test::ScopedVariable tmp_variable(L"TMP", temp);

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.err.find("no empty folder could be made for the command interpreter to run "
                             "in (File name is too long): " +
                             work.str() + "\\w\\obj"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(test::ListTree(work.path() / "w"), (std::vector<std::string>{"keep", "obj/", "obj/f"}));
  EXPECT_EQ(test::ListTree(work.path() / long_name), std::vector<std::string>{});
}

// The interpreter runs in a folder of its own: a mainfolder relative to the current folder is read
// into its full path at start, and the interpreter is handed that, unless the current folder's own
// name would make the interpreter read it as another path.
struct RelativeCase {
  const char* name;
  const char* here;  // the current folder, below the fixture
  bool removed;
};

void PrintTo(const RelativeCase& c, std::ostream* os) {
  *os << c.name;
}

class RelativePath : public testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePath, IsHandedOverInFull) {
  const RelativeCase& c = GetParam();
  test::TempFolder work;
  const std::string here = std::string(c.here) + "/";
  test::MakeTree(work.path(), {here + "w/src/obj/f", here + "w/keep/", "src/obj/f"});
  StandIn stand_in(work.path() / "interpreter.log");
  const std::string folder = work.str() + "\\" + c.here;

  test::Outcome outcome = test::RunVantrim({"w", "obj"}, test::Streams::kBoth, {}, folder);

  EXPECT_EQ(outcome.status, 0);
  const std::string match = folder + "\\w\\src\\obj";
  if (c.removed) {
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(stand_in.Lines(), (std::vector<std::string>{stand_in.Start() + Quoted(match)}));
  } else {
    EXPECT_EQ(outcome.err,
              "Vantrim: left in place, its path cannot be passed safely to the command "
              "interpreter: " +
                  match + "\n");
    EXPECT_TRUE(stand_in.Lines().empty());
  }
  EXPECT_EQ(fs::exists(fs::u8path(match)), !c.removed);
  EXPECT_TRUE(fs::exists(work.path() / "src" / "obj" / "f"));
}

INSTANTIATE_TEST_SUITE_P(Interpreter, RelativePath,
                         testing::Values(RelativeCase{"Plain", "here", true},
                                         RelativeCase{"PercentInTheCurrentFolder", "a%USERNAME%b",
                                                      false}),
                         [](const testing::TestParamInfo<RelativeCase>& param) {
                           return std::string(param.param.name);
                         });

// %ComSpec% is used only where it is a full path. Unset, empty or relative, the interpreter is
// cmd.exe in the system folder: never a program found in the current folder, which here is the
// tree itself ("Vantrim . obj"), with a cmd.exe planted in it that would have run once per match.
struct ComSpecCase {
  const char* name;
  bool set;
  std::wstring (*value)(const fs::path& here);  // here: the current folder, which holds cmd.exe
};

void PrintTo(const ComSpecCase& c, std::ostream* os) {
  *os << c.name;
}

class NotAFullPath : public testing::TestWithParam<ComSpecCase> {};

TEST_P(NotAFullPath, TheSystemFoldersInterpreterRuns) {
  const ComSpecCase& c = GetParam();
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/src/obj/f", "w/a/obj/g", "w/keep"});
  const fs::path here = work.path() / "w";
  ASSERT_TRUE(
      CopyFileW(test::WindowsPath(INTERPRETER_STAND_IN).c_str(), (here / "cmd.exe").c_str(), TRUE));
  // The planted program only writes down that it ran.
  const fs::path log = work.path() / "planted.log";
  test::ScopedVariable log_name(L"VANTRIM_INTERPRETER_LOG", log.wstring());
  test::ScopedVariable comspec(L"ComSpec", c.value(here), c.set);

  test::Outcome outcome = test::RunVantrim({".", "obj"}, test::Streams::kBoth, {}, here.string());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(fs::exists(log)) << "the planted cmd.exe ran";
  EXPECT_EQ(test::ListTree(here), (std::vector<std::string>{"a/", "cmd.exe", "keep", "src/"}));
}

INSTANTIATE_TEST_SUITE_P(
    ComSpec, NotAFullPath,
    testing::Values(
        ComSpecCase{"Unset", false, [](const fs::path&) { return std::wstring(); }},
        ComSpecCase{"Empty", true, [](const fs::path&) { return std::wstring(); }},
        ComSpecCase{"Name", true, [](const fs::path&) { return std::wstring(L"cmd.exe"); }},
        // Relative to the current folder on its drive, and to the root of the current drive.
        ComSpecCase{"DriveRelative", true,
                    [](const fs::path& here) { return here.wstring().substr(0, 2) + L"cmd.exe"; }},
        ComSpecCase{"RootRelative", true,
                    [](const fs::path& here) { return (here / "cmd.exe").wstring().substr(2); }}),
    [](const testing::TestParamInfo<ComSpecCase>& param) { return std::string(param.param.name); });

// A match that holds paths past 260 characters: Wine's rd, misreading them, removes what is in its
// current folder instead, and says "Success.". The interpreter runs in an empty folder of its own,
// so that nothing in Vantrim's current folder, or anywhere else outside the match, is lost; a
// match that rd leaves is named.
TEST(Interpreter, RdPastTheLongestPathLosesNothingOutsideTheMatch) {
  test::TempFolder work;
  const std::string long_name(60, 'n');
  std::string deep = "tree/w/obj";
  for (int level = 0; level < 6; ++level) deep += "/" + long_name;
  test::MakeTree(work.path(), {deep + "/f", "tree/keep/k", "here/canary", "here/inner/canary"});
  const std::vector<std::string> here_before = test::ListTree(work.path() / "here");
  const std::string match = work.str() + "\\tree\\w\\obj";

  test::Outcome outcome = test::RunVantrim({work.str() + "\\tree\\w", "obj"}, test::Streams::kBoth,
                                           {}, work.str() + "\\here");

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(test::ListTree(work.path() / "here"), here_before);
  std::vector<std::string> tree = test::ListTree(work.path() / "tree");
  EXPECT_NE(std::find(tree.begin(), tree.end(), "keep/k"), tree.end());
  if (fs::exists(match)) {
    EXPECT_NE(outcome.err.find("Vantrim: still in place after rd: " + match + "\n"),
              std::string::npos)
        << outcome.err;
  }
}

}  // namespace
