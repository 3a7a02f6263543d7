// The walk pins its way down: while a folder is being listed, neither it nor any folder above it
// can be renamed by another process, so that no junction can be put in its place. (Wine's own
// find handle already shares no delete access, as Windows' does; there only the walk's own handle
// keeps a folder in place.)
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"
#include "support/tree.h"

namespace {

// Has the command interpreter, another Windows process, rename a folder; whether it went.
bool RenamedByAnotherProcess(const std::filesystem::path& from, const std::string& to) {
  std::wstring line = L"cmd.exe /D /C ren \"" + from.wstring() + L"\" " + platform::Widen(to);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return GetFileAttributesW((from.parent_path() / platform::Widen(to)).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

// Whether the folder can be opened for deletion, which a rename or a removal needs: not while
// another handle to it shares no delete access.
bool OpensForDeletion(const std::filesystem::path& folder) {
  HANDLE handle =
      CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

TEST(Pinning, FoldersOnTheWayDownCannotBeRenamedWhileListed) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"a/b/c/"});
  {
    platform::FileFind outer;
    ASSERT_TRUE(outer.FindFile(work.str() + "\\a\\*.*"));
    platform::FileFind inner;
    ASSERT_TRUE(inner.FindFile(work.str() + "\\a\\b\\*.*"));
    EXPECT_FALSE(OpensForDeletion(work.path() / "a"));
    EXPECT_FALSE(OpensForDeletion(work.path() / "a" / "b"));
    EXPECT_TRUE(OpensForDeletion(work.path() / "a" / "b" / "c"));
    EXPECT_FALSE(RenamedByAnotherProcess(work.path() / "a" / "b", "moved"));
    EXPECT_FALSE(RenamedByAnotherProcess(work.path() / "a", "moved"));
    // Below the folder being listed nothing is held: that is where rd removes.
    EXPECT_TRUE(RenamedByAnotherProcess(work.path() / "a" / "b" / "c", "d"));
  }
  EXPECT_TRUE(RenamedByAnotherProcess(work.path() / "a", "moved"));
}

}  // namespace
