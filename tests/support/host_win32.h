// What only the Windows tests need: environment variables set for the programs they start, a drive
// whose root a test may sweep, and runs of the program side by side.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

namespace test {

// An environment variable's value; empty where it is not set.
std::wstring Variable(const wchar_t* name);

// Sets an environment variable for the programs this process starts (or, with set false, takes it
// away), until it goes.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value, bool set = true);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::wstring old_;
};

// A drive of the tests' own (VANTRIM_TEST_ROOT_DRIVE, R: under tools/wine-run.sh), for the tests
// that sweep a drive's root: held by one test at a time, empty when it is had and when it goes.
class RootDrive {
 public:
  RootDrive();
  ~RootDrive();
  RootDrive(const RootDrive&) = delete;
  RootDrive& operator=(const RootDrive&) = delete;

  // Empty where there is no such drive.
  const std::filesystem::path& root() const { return root_; }

 private:
  void Empty();

  HANDLE turn_ = nullptr;
  std::filesystem::path root_;
};

// A path with its forward slashes made backslashes, in UTF-16.
std::wstring WindowsPath(std::string path);

// The lines of a file that another program wrote, such as the stand-in interpreter's log.
std::vector<std::string> LogLines(const std::filesystem::path& log);

// The name of the claim on the folder, as a sweep names it; empty where it cannot be told.
std::string ClaimOn(const std::filesystem::path& folder);

// Another process (claim_holder) that holds the named claims for so many seconds, or until it goes;
// started is false where it could not be started or did not take them.
class ClaimHolder {
 public:
  ClaimHolder(const std::vector<std::string>& claims, int seconds);
  ~ClaimHolder();
  ClaimHolder(const ClaimHolder&) = delete;
  ClaimHolder& operator=(const ClaimHolder&) = delete;

  bool started() const { return started_; }

 private:
  HANDLE process_ = nullptr;
  bool started_ = false;
};

// Starts the program once for each list of arguments, all at once, and waits for every run.
std::vector<Outcome> RunVantrimTogether(const std::vector<std::vector<std::string>>& runs);

}  // namespace test
