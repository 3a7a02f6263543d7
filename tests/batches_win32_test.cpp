// Matches go to the interpreter side by side: the walk hands each on and goes on, up to as many
// interpreters run at once as there are processors, and every folder on the way to a match stays
// held until the interpreter that removes it has ended, though the walk has left it. Lines of
// different interpreters and of the program never mix within a line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "platform/win32/wide_win32.h"
#include "support/host_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;

DWORD Processors() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

// Two matches in two folders: the second interpreter starts while the first still runs, and once
// both run, the walk has left the first match's folder, which is held all the same: a Windows
// process that tries to rename it is refused.
TEST(Batches, TwoInterpretersRunAtOnceAndTheWayToEachMatchStaysHeld) {
  if (Processors() < 2) GTEST_SKIP() << "one processor: one interpreter at a time";
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/a/obj/f", "w/b/obj/f", "w/keep"});
  const fs::path log = work.path() / "interpreter.log";
  const fs::path a = work.path() / "w" / "a";
  test::ScopedVariable real(L"VANTRIM_REAL_COMSPEC", test::Variable(L"ComSpec"));
  test::ScopedVariable comspec(L"ComSpec", test::WindowsPath(INTERPRETER_STAND_IN));
  test::ScopedVariable log_name(L"VANTRIM_INTERPRETER_LOG", log.wstring());
  test::ScopedVariable meet(L"VANTRIM_INTERPRETER_MEET", L"2");
  test::ScopedVariable rename(L"VANTRIM_INTERPRETER_RENAME",
                              a.wstring() + L"|" + a.wstring() + L".moved");

  test::Outcome outcome = test::RunVantrim({(work.path() / "w").string(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  std::vector<std::string> said = test::LogLines(log);
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(std::count(said.begin(), said.end(), "met"), 2);
  EXPECT_EQ(std::count(said.begin(), said.end(), "refused"), 2);
  EXPECT_EQ(test::ListTree(work.path() / "w"), (std::vector<std::string>{"a/", "b/", "keep"}));
}

// Files that another process holds open keep rd from removing their matches: every rd of every
// interpreter says so, side by side, and the program names each match after its interpreter. Each
// line is whole: none holds a second line's path or begins within another.
TEST(Batches, LinesOfInterpretersRunningAtOnceStayWhole) {
  test::TempFolder work;
  constexpr int kMatches = 24;
  std::vector<std::string> tree;
  for (int i = 0; i < kMatches; ++i) tree.push_back("w/p" + std::to_string(i) + "/obj/held");
  test::MakeTree(work.path(), tree);
  std::vector<HANDLE> held;
  for (int i = 0; i < kMatches; ++i) {
    const fs::path file = work.path() / "w" / ("p" + std::to_string(i)) / "obj" / "held";
    held.push_back(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }

  test::Outcome outcome = test::RunVantrim({(work.path() / "w").string(), "obj"});

  for (HANDLE handle : held) CloseHandle(handle);
  EXPECT_EQ(outcome.status, 0);
  const std::string root = work.str() + "\\w\\p";
  std::vector<std::string> named;
  std::istringstream err(outcome.err);
  for (std::string line; std::getline(err, line);) {
    const auto first = line.find(root);
    EXPECT_EQ(line.find(root, first == std::string::npos ? 0 : first + 1), std::string::npos)
        << line;
    const auto ours = line.find("Vantrim:");
    EXPECT_TRUE(ours == std::string::npos || ours == 0) << line;
    if (ours == 0) named.push_back(line);
  }
  std::sort(named.begin(), named.end());
  std::vector<std::string> expected;
  for (int i = 0; i < kMatches; ++i) {
    expected.push_back("Vantrim: still in place after rd: " + root + std::to_string(i) + "\\obj");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(named, expected) << outcome.err;
}

// A match waits for rd behind the matches before it on its interpreter's command line, and what
// another process does to it meanwhile is out of the program's hands: one behind a large match
// goes to an interpreter of its own. Here the first two interpreters wait (for a third, which
// cannot start while they run) until the walk has queued the rest.
TEST(Batches, AMatchBehindALargeOneGoesToAnotherInterpreter) {
  if (Processors() < 2) GTEST_SKIP() << "one processor: one interpreter at a time";
  test::TempFolder work;
  std::vector<std::string> tree = {"w/a1/obj/f", "w/a2/obj/f", "w/c/obj/f"};
  for (int i = 0; i < 300; ++i) tree.push_back("w/b/obj/f" + std::to_string(i));
  test::MakeTree(work.path(), tree);
  std::vector<test::Listed> listed = test::ListFolder(work.path() / "w");
  std::vector<std::string> order;
  for (const test::Listed& entry : listed) order.push_back(entry.name);
  ASSERT_EQ(order, (std::vector<std::string>{"a1", "a2", "b", "c"}));
  const fs::path log = work.path() / "interpreter.log";
  test::ScopedVariable real(L"VANTRIM_REAL_COMSPEC", test::Variable(L"ComSpec"));
  test::ScopedVariable comspec(L"ComSpec", test::WindowsPath(INTERPRETER_STAND_IN));
  test::ScopedVariable log_name(L"VANTRIM_INTERPRETER_LOG", log.wstring());
  test::ScopedVariable meet(L"VANTRIM_INTERPRETER_MEET", L"3");

  test::Outcome outcome = test::RunVantrim({(work.path() / "w").string(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  const std::string large = "\\\"b\"\\\"obj";
  const std::string behind = "\\\"c\"\\\"obj";
  bool large_seen = false;
  for (const std::string& line : test::LogLines(log)) {
    const auto at = line.find(large);
    large_seen = large_seen || at != std::string::npos;
    if (at != std::string::npos) {
      EXPECT_EQ(line.find(behind, at), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(large_seen);
  EXPECT_EQ(test::ListTree(work.path() / "w"),
            (std::vector<std::string>{"a1/", "a2/", "b/", "c/"}));
}

}  // namespace
