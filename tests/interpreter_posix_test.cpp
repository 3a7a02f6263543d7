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
    {"MissingPath", {"keep/"}, R"(rd /S /Q "{root}/nothing)", {"keep/"}, "{root}/nothing"},
    {"DotDotIsRefused", {"obj/"}, R"(rd /S /Q "{root}/obj/..)", {"obj/"}, "{root}/obj/.."},
    {"FileIsNoDirectory", {"obj"}, R"(rd /S /Q "{root}/obj)", {"obj"}, "{root}/obj"},
    {"LinkIsNotFollowed",
     {"out/keep", "obj -> out"},
     R"(rd /S /Q "{root}/obj)",
     {"obj@", "out/", "out/keep"},
     "{root}/obj"},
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

// Makes a chain of nested directories named name below folder, descriptor by descriptor, since
// its full path would be too long for the system to take, with a file "bottom" at its end.
void MakeChain(const std::string& folder, int depth, const std::string& name = "d") {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
  EXPECT_GE(file, 0);
  close(file);
  close(fd);
}

// The end of a chain made by MakeChain, open; -1 where it is broken.
int OpenChainEnd(const std::string& folder, int depth, const std::string& name) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(fd);
    fd = next;
  }
  return fd;
}

bool ExistsAt(int dir_fd, const char* name) {
  struct stat info {};
  return fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

TEST(Removal, TreeDeeperThanThePathLimitGoesWhole) {
  TempFolder work;
  MakeTree(work.path(), {"obj/", "keep/"});
  const int depth = PATH_MAX;  // two bytes a level: twice the longest path the system takes
  MakeChain(work.str() + "/obj", depth);

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "\"/\"obj");

  EXPECT_EQ(err, "");
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"keep/"}));
}

TEST(Removal, DeepTreeNeedsNoMoreDescriptorsThanALowLimit) {
  TempFolder work;
  MakeTree(work.path(), {"obj/"});
  MakeChain(work.str() + "/obj", 500);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  std::string err = RunAndCaptureErrors("rd /S /Q \"" + work.str() + "/obj");

  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(ListTree(work.path()).empty());
}

// Every level of the walk holds a listing; a deep tree must not run out of descriptors before
// its matches are found.
TEST(Sweep, MatchBelowTheSoftDescriptorLimitIsFound) {
  TempFolder work;
  const int depth = 300;
  std::string chain;
  for (int i = 0; i < depth; ++i) chain += "d/";
  MakeTree(work.path(), {chain + "obj/f"});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max < 2 * depth) GTEST_SKIP() << "hard descriptor limit too low";
  rlimit low = saved;
  low.rlim_cur = depth / 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(std::filesystem::exists(work.path() / (chain + "obj")));
  EXPECT_TRUE(std::filesystem::is_directory(work.path() / chain));
}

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

// The walk goes by descriptors, one name at a time: the length of its paths does not limit it.
TEST(Sweep, MatchBelowAWalkLongerThanThePathLimitIsRemoved) {
  TempFolder work;
  const std::string name(200, 'd');
  const int depth = PATH_MAX / 200 + 5;
  MakeChain(work.str(), depth, name);
  int bottom = OpenChainEnd(work.str(), depth, name);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(mkdirat(bottom, "obj", 0755), 0);
  ASSERT_EQ(mkdirat(bottom, "keep", 0755), 0);
  close(bottom);

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  bottom = OpenChainEnd(work.str(), depth, name);
  ASSERT_GE(bottom, 0);
  EXPECT_FALSE(ExistsAt(bottom, "obj"));
  EXPECT_TRUE(ExistsAt(bottom, "keep"));
  EXPECT_TRUE(ExistsAt(bottom, "bottom"));
  close(bottom);
}

// Under a limit of 20 descriptors: a match 2,000 levels deep is removed all the same, and a walk
// deeper than the limit allows says where it had to stop.
TEST(Sweep, DeepMatchIsRemovedUnderADescriptorLimitOfTwenty) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  TempFolder work;
  MakeTree(work.path(), {"src/obj/", "keep/"});
  MakeChain(work.str() + "/src/obj", 2000);
  std::string chain;
  for (int i = 0; i < 30; ++i) chain += "d/";
  MakeTree(work.path(), {"walk/" + chain + "obj/f"});

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                                           {"/usr/bin/prlimit", "--nofile=20:20"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "usage: Vantrim mainfolder wanted_dir\n");
  const std::string stop_line = "Vantrim: cannot list " + work.str() + "/walk/";
  EXPECT_EQ(outcome.err.rfind(stop_line, 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(": Too many open files\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "src/obj"));
  EXPECT_TRUE(std::filesystem::exists(work.path() / "keep"));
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
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string path = folder + "/" + name;
    if (path.find('"') != std::string::npos) {
      ++refused;
      // One line, which ends with the path; a line end in the path is its own.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'),
                std::count(path.begin(), path.end(), '\n') + 1)
          << err;
      EXPECT_EQ(err.size() >= path.size() + 1 ? err.substr(err.size() - path.size() - 1) : err,
                path + "\n");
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
