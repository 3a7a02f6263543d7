// What only the Windows tests need: a drive whose root a test may sweep.
#pragma once

#include <windows.h>

#include <filesystem>

namespace test {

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

}  // namespace test
