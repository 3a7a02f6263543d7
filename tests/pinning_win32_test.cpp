// The walk pins its way down: while a folder is being listed, neither it nor any folder above it,
// up to the root of its drive, can be renamed by another process, so that no junction can be put
// in its place and no path the interpreter is handed can come to name another folder. (Wine's own
// find handle already shares no delete access, as Windows' does; there only the walk's own handle
// keeps a folder in place.)
#include <gtest/gtest.h>
#include <windows.h>

// windows.h makes FindNextFile a macro for its A or W form; here it is the listing's member.
#undef FindNextFile

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;

// Has the command interpreter, another Windows process, rename a folder; whether it went.
bool RenamedByAnotherProcess(const fs::path& from, const std::string& to) {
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
  return GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES &&
         GetFileAttributesW((from.parent_path() / platform::Widen(to)).c_str()) !=
             INVALID_FILE_ATTRIBUTES;
}

// Whether the folder can be opened for deletion, which a rename or a removal needs: not while
// another handle to it shares no delete access.
bool OpensForDeletion(const fs::path& folder) {
  HANDLE handle =
      CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// Takes find's listing to the entry name, as the walk does before it opens a folder below.
void ListUpTo(platform::FileFind& find, const std::string& name) {
  while (find.GetFileName() != name) {
    if (!find.FindNextFile() && find.GetFileName() != name) FAIL() << name << " not listed";
  }
}

TEST(Pinning, FoldersOnTheWayDownCannotBeRenamedWhileListed) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"a/b/c/"});
  {
    platform::FileFind outer;
    ASSERT_TRUE(outer.FindFile(work.str() + "\\a\\*.*"));
    ListUpTo(outer, "b");
    platform::FileFind inner;
    ASSERT_TRUE(inner.FindFile(work.str() + "\\a\\b\\*.*"));
    // Above the folder the user named too.
    EXPECT_FALSE(OpensForDeletion(work.path()));
    EXPECT_FALSE(RenamedByAnotherProcess(work.path(), work.path().filename().string() + ".moved"));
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

// A link on the way to the folder the user named is held as what it is, so that it cannot be
// renamed and another put in its place, and as what it leads to, so that that cannot be either.
TEST(Pinning, LinkOnTheWayIsHeldAndWhatItLeadsTo) {
  test::TempFolder work;
  if (!test::CanMakeLinks(work.path())) GTEST_SKIP() << "no symbolic links here";
  test::MakeTree(work.path(), {"real/w/src/", "lnk -> real"});
  {
    platform::FileFind find;
    ASSERT_TRUE(find.FindFile(work.str() + "\\lnk\\w\\*.*"));
    EXPECT_FALSE(RenamedByAnotherProcess(work.path() / "lnk", "lnk2"));
    EXPECT_FALSE(RenamedByAnotherProcess(work.path() / "real", "real2"));
  }
  EXPECT_TRUE(RenamedByAnotherProcess(work.path() / "real", "real2"));
}

// Below a folder the walk holds, only the entry its listing is at is opened, by its one name: a
// path that is not that one name is never read as a typed path ("x\..\..\elsewhere" would be the
// folder beside the tree), nor is a sibling that the listing is not at.
TEST(Pinning, BelowAHeldFolderOnlyTheListedNameIsOpened) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/a/", "w/b/", "elsewhere/obj/"});
  platform::FileFind held;
  ASSERT_TRUE(held.FindFile(work.str() + "\\w\\*.*"));
  ListUpTo(held, "a");
  platform::FileFind climbing;
  EXPECT_FALSE(climbing.FindFile(work.str() + "\\w\\x\\..\\..\\elsewhere\\*.*"));
  platform::FileFind sibling;
  EXPECT_FALSE(sibling.FindFile(work.str() + "\\w\\b\\*.*"));
  platform::FileFind below;
  EXPECT_TRUE(below.FindFile(work.str() + "\\w\\a\\*.*"));
}

// Another process renames mainfolder's parent while the interpreter starts, and puts a folder of
// the same shape in its place: the rd command, which names the match by its full path, would
// remove the match's twin there. The rename is refused.
TEST(Pinning, ParentOfMainfolderCannotBeRenamedWhileTheInterpreterStarts) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"bs/w/src/obj/f", "bs/w/keep"});
  const fs::path parent = work.path() / "bs";
  wchar_t real[32768];
  DWORD length = GetEnvironmentVariableW(L"ComSpec", real, 32768);
  ASSERT_GT(length, 0u);
  const std::wstring log = (work.path() / "interpreter.log").wstring();
  const std::wstring stand_in = platform::Widen(INTERPRETER_STAND_IN);
  SetEnvironmentVariableW(L"VANTRIM_REAL_COMSPEC", real);
  SetEnvironmentVariableW(L"VANTRIM_INTERPRETER_LOG", log.c_str());
  SetEnvironmentVariableW(L"VANTRIM_INTERPRETER_RENAME",
                          (parent.wstring() + L"|" + parent.wstring() + L".moved").c_str());
  SetEnvironmentVariableW(L"VANTRIM_INTERPRETER_DECOY", (parent / "w/src/obj").wstring().c_str());
  SetEnvironmentVariableW(L"ComSpec", stand_in.c_str());

  test::Outcome outcome = test::RunVantrim({(parent / "w").string(), "obj"});

  SetEnvironmentVariableW(L"ComSpec", real);
  for (const wchar_t* name : {L"VANTRIM_REAL_COMSPEC", L"VANTRIM_INTERPRETER_LOG",
                              L"VANTRIM_INTERPRETER_RENAME", L"VANTRIM_INTERPRETER_DECOY"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(
      test::ListTree(work.path()),
      (std::vector<std::string>{"bs/", "bs/w/", "bs/w/keep", "bs/w/src/", "interpreter.log"}));
}

}  // namespace
