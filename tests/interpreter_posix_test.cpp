// The stand-in interpreter: how it reads a command line, and how its rd removes a tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <random>

#include "platform/platform.h"
#include "platform/printable.h"
#include "support/run.h"
#include "support/tree.h"
#include "sweep/sweep.h"

namespace {

using test::ListTree;
using test::MakeTree;
using test::TempFolder;

std::string ExpandRoot(std::string text, const std::string& root) {
  for (std::string::size_type at; (at = text.find("{root}")) != std::string::npos;) {
    text.replace(at, 6, root);
  }
  return text;
}

std::string RunAndCaptureErrors(const std::string& command) {
  testing::internal::CaptureStderr();
  platform::RunCommandLine(command);
  platform::FinishCommands();
  return testing::internal::GetCapturedStderr();
}

struct CommandCase {
  const char* name;
  std::vector<std::string> tree;
  std::string command;  // "{root}" stands for the fixture's folder
  std::vector<std::string> left;
  std::string err_holds;  // empty: nothing may be written on standard error
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

class Interpreter : public testing::TestWithParam<CommandCase> {};

TEST_P(Interpreter, CarriesOutTheCommandAsWritten) {
  const CommandCase& c = GetParam();
  TempFolder work;
  MakeTree(work.path(), c.tree);

  std::string err = RunAndCaptureErrors(ExpandRoot(c.command, work.str()));

  if (c.err_holds.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(ExpandRoot(c.err_holds, work.str())), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
  EXPECT_EQ(ListTree(work.path()), c.left);
}

const std::vector<std::string> kTree = {"obj/a/b/c", "obj/f", "obj/.hidden", "keep/x"};

const CommandCase kCommandCases[] = {
    {"ComposedForm", kTree, R"(rd /S /Q ""{root}"/"obj)", {"keep/", "keep/x"}, ""},
    {"SwitchesInAnyCase", kTree, R"(RD /s /q "{root}/obj)", {"keep/", "keep/x"}, ""},
    {"ClosedQuotes", kTree, R"(rd /S /Q "{root}/obj")", {"keep/", "keep/x"}, ""},
    {"BlankInsideQuotes",
     {"My Proj/obj/f", "My"},
     R"(rd /S /Q "{root}"/"My Proj"/"obj)",
     {"My", "My Proj/"},
     ""},
    {"TrailingSeparator", kTree, R"(rd /S /Q "{root}/obj/")", {"keep/", "keep/x"}, ""},
    {"WithoutSubtreeOnlyAnEmptyOne",
     {"empty/", "full/f"},
     R"(rd "{root}/empty")",
     {"full/", "full/f"},
     ""},
    {"WithoutSubtreeKeepsContents",
     {"full/f"},
     R"(rd /Q "{root}/full")",
     {"full/", "full/f"},
     "{root}/full"},
    {"OtherCommandsRemoveNothing",
     kTree,
     R"(del /S /Q "{root}/obj)",
     {"keep/", "keep/x", "obj/", "obj/.hidden", "obj/a/", "obj/a/b/", "obj/a/b/c", "obj/f"},
     "not recognized"},
    {"UnknownSwitchRemovesNothing",
     {"obj/"},
     R"(rd /S /X "{root}/obj)",
     {"obj/"},
     "Invalid switch"},
    {"NoPath", {"obj/"}, R"(rd /S /Q)", {"obj/"}, "syntax"},
    // Gone before the command came, as when another process removed it: nothing to say.
    {"MissingPath", {"keep/"}, R"(rd /S /Q "{root}/nothing)", {"keep/"}, ""},
    {"DotDotIsRefused", {"obj/"}, R"(rd /S /Q "{root}/obj/..)", {"obj/"}, "{root}/obj/.."},
    // What stands there instead of a directory is named for what it is.
    {"FileIsNoDirectory",
     {"obj"},
     R"(rd /S /Q "{root}/obj)",
     {"obj"},
     "{root}/obj: a file, not a directory; left in place"},
    {"LinkIsNotFollowed",
     {"out/keep", "obj -> out"},
     R"(rd /S /Q "{root}/obj)",
     {"obj@", "out/", "out/keep"},
     "{root}/obj: a link, not a directory; left in place"},
    {"LinkInsideIsRemovedAsALink",
     {"out/keep", "obj/in -> ../out", "obj/sub/deeper -> ../../out"},
     R"(rd /S /Q "{root}/obj)",
     {"out/", "out/keep"},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Command, Interpreter, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& param) {
                           return std::string(param.param.name);
                         });

// Below a folder the walk holds open, a path is followed one name at a time and never climbs
// out: ".." there would lead beside the tree.
TEST(Removal, PathBelowAHeldFolderNeverClimbsOut) {
  TempFolder work;
  MakeTree(work.path(), {"tree/a/", "victim/obj/keep"});
  platform::FileFind held;
  ASSERT_TRUE(held.FindFile(work.str() + "/tree/*.*"));

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/tree/a/../../victim/obj");

  EXPECT_NE(err.find("Invalid argument"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(work.path() / "victim/obj/keep"));
}

// For generated folders and names, hostile bytes and all, the command that is composed either
// removes exactly folder/name, or is refused with one line before any command runs.
TEST(CommandText, EveryComposedCommandRemovesExactlyItsFolderOrIsRefused) {
  const std::vector<std::string> pieces = {
      "a",   "O",  "rd", " ",    "  ",   "\"",       "%", "%PATH%", "&", "^",   "!",
      "!x!", "\t", "\n", "\\",   "'",    "(",        ")", ";",      "|", "<",   ">",
      "*",   "?",  ",",  "\x80", "\xff", "\xc3\xa9", ".", "-",      "=", "\x01"};
  std::mt19937 random(20261212);
  auto component = [&] {
    for (;;) {
      std::string text;
      std::size_t count = 1 + random() % 4;
      for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
      if (text != "." && text != "..") return text;
    }
  };

  TempFolder work;
  std::vector<std::string> expected;
  int removed = 0;
  int refused = 0;
  for (int k = 0; k < 300; ++k) {
    std::string relative = std::to_string(k);
    expected.push_back(relative + "/");
    for (std::size_t depth = random() % 3; depth > 0; --depth) {
      relative += "/" + component();
      expected.push_back(relative + "/");
    }
    const std::string name = component();
    const std::string folder = work.str() + "/" + relative;
    std::filesystem::create_directories(folder + "/" + name + "/inner");
    std::ofstream(folder + "/keep") << k;
    std::ofstream(folder + "/" + name + "/inner/f") << k;
    expected.push_back(relative + "/keep");

    testing::internal::CaptureStderr();
    RunRemoveCommand(folder, name);
    platform::FinishCommands();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string path = folder + "/" + name;
    if (path.find('"') != std::string::npos) {
      ++refused;
      // One line, which ends with the path as it is shown: a line end in the path ends nothing.
      const std::string shown = platform::Printable(path);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(err.size() >= shown.size() + 1 ? err.substr(err.size() - shown.size() - 1) : err,
                shown + "\n");
      EXPECT_TRUE(std::filesystem::exists(path + "/inner/f")) << path;
      expected.insert(expected.end(),
                      {relative + "/" + name + "/", relative + "/" + name + "/inner/",
                       relative + "/" + name + "/inner/f"});
    } else {
      ++removed;
      EXPECT_EQ(err, "") << ComposeRemoveCommand(folder, name);
      EXPECT_FALSE(std::filesystem::exists(path)) << ComposeRemoveCommand(folder, name);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListTree(work.path()), expected);
  // Both ways were taken, often.
  EXPECT_GT(removed, 20);
  EXPECT_GT(refused, 20);
}

}  // namespace
