// What the Windows command interpreter is handed: how it is started, and the command after /C.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/win32/wide_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

std::wstring WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return platform::Widen(path);
}

// Sets an environment variable for the programs this process starts, until it goes.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(name, old, 32768);
    had_ = length > 0 && length < 32768;
    if (had_) old_.assign(old, length);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

// The interpreter is %ComSpec%, started without AutoRun (/D) and without delayed expansion
// (/V:OFF), with the composed command after /C exactly, hostile characters and all.
TEST(Interpreter, IsStartedWithoutAutoRunOrDelayedExpansionAndGetsTheCommandExactly) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"src/obj/f", "My Proj/obj/", "a!PATH!b/obj/", "x&y^z/OBJ/",
                               "\xe4\xb8\xad\xe6\x96\x87/obj/"});
  const std::wstring recorder = WindowsPath(INTERPRETER_RECORDER);
  const std::string log = work.str() + "\\interpreter.log";
  ScopedVariable comspec(L"ComSpec", recorder);
  ScopedVariable log_name(L"VANTRIM_INTERPRETER_LOG", platform::Widen(log));

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  const std::string start = "\"" + platform::Narrow(recorder) + "\" /D /V:OFF /C rd /S /Q \"";
  std::string root;
  for (char c : work.str()) root += c == '\\' ? std::string("\"\\\"") : std::string(1, c);
  std::vector<std::string> expected = {
      start + root + "\"\\\"My Proj\"\\\"obj",
      start + root + "\"\\\"a!PATH!b\"\\\"obj",
      start + root + "\"\\\"src\"\\\"obj",
      start + root + "\"\\\"x&y^z\"\\\"OBJ",
      start + root + "\"\\\"\xe4\xb8\xad\xe6\x96\x87\"\\\"obj",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

}  // namespace
