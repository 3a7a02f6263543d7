// Another process that holds the mutexes that name a sweep's claims on its matches (any process can
// create them: their names are told by the matches' identities) delays the sweep by 30 seconds in
// all at most, however many it holds: the sweep then removes them without the claim, and says
// nothing of them, as for matches of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "platform/win32/wide_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;

// The name of the claim on the folder, as a sweep names it.
std::string ClaimOn(const fs::path& folder) {
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool told = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!told) return std::string();
  std::ostringstream name;
  name << "Global\\Vantrim-removal-" << std::hex << info.dwVolumeSerialNumber << "-"
       << ((static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return name.str();
}

TEST(Claims, HeldByAnotherProcessDelayTheSweepThirtySecondsInAllAtMost) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/a/obj/f", "w/b/obj/f", "w/c/obj/f", "w/d/obj/f", "w/keep"});
  std::string line = "claim_holder 100";
  std::vector<std::string> claims;
  for (const char* held : {"a", "b", "c"}) {
    claims.push_back(ClaimOn(work.path() / "w" / held / "obj"));
    ASSERT_FALSE(claims.back().empty());
    line += " " + claims.back();
  }
  std::wstring wide = platform::Widen(line);
  std::wstring program = platform::Widen(CLAIM_HOLDER);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), &wide[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &holder));
  CloseHandle(holder.hThread);
  for (int wait = 0; wait < 500; ++wait) {
    HANDLE held = OpenMutexA(SYNCHRONIZE, FALSE, claims.back().c_str());
    if (held != nullptr) {
      CloseHandle(held);
      break;
    }
    Sleep(10);
  }
  const DWORD start = GetTickCount();

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  const DWORD took = GetTickCount() - start;
  TerminateProcess(holder.hProcess, 0);
  CloseHandle(holder.hProcess);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(test::ListTree(work.path() / "w"),
            (std::vector<std::string>{"a/", "b/", "c/", "d/", "keep"}));
  EXPECT_GE(took, 28000u) << "the claims held were not waited for";
  EXPECT_LT(took, 70000u);
}

}  // namespace
