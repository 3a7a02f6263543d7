// The command interpreter by its full path, started on one command line in an empty folder of the
// program's own.
#include "platform/win32/interpreter_win32.h"

#include <vector>

#include "platform/win32/paths_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

std::wstring Variable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> value(size);
  DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::wstring();
  return std::wstring(value.data(), length);
}

// C:\Windows\system32\cmd.exe or \\server\share\cmd.exe: a drive or a share, and a path on it.
// Not cmd.exe, C:cmd.exe or \cmd.exe, which Windows would look for from the current folders.
bool IsFullPath(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  const bool drive = path.size() > 3 && path[1] == L':' && path[2] == L'\\' &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool share = path.compare(0, 2, L"\\\\") == 0;
  return (drive || share) && PastRoot(path) != std::wstring::npos;
}

// The interpreter's own output goes where ours does.
HANDLE Inheritable(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

}  // namespace

// Never a program looked for in the current folder, the tree or %PATH%: a cmd.exe planted there
// would run once for every match. %ComSpec% is handed over in Windows' own form, with backslashes:
// the interpreter reads its own name too, and in "C:/Windows/system32/cmd.exe" Wine's took
// "/cmd.exe" for a switch and ran md in place of rd.
std::wstring InterpreterPath() {
  const std::wstring comspec = Variable(L"ComSpec");
  if (IsFullPath(comspec)) {
    const std::wstring full = FullPath(comspec);
    if (!full.empty()) return full;
  }
  UINT size = GetSystemDirectoryW(nullptr, 0);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> folder(size);
  UINT length = GetSystemDirectoryW(folder.data(), size);
  if (length == 0 || length >= size) return std::wstring();
  return Join(std::wstring(folder.data(), length), L"cmd.exe");
}

// /D: no AutoRun commands from the registry, which could take the interpreter out of its empty
// folder. /V:OFF: no delayed expansion, which would expand !NAME! even between quotes. The
// command after /C is handed over as composed.
HANDLE StartInterpreter(const std::string& command, const std::wstring& folder) {
  const std::wstring interpreter = InterpreterPath();
  if (interpreter.empty()) return nullptr;
  std::wstring line = L"\"" + interpreter + L"\" /D /V:OFF /C " + Widen(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = Inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

EmptyFolder::EmptyFolder() {
  std::vector<wchar_t> temp(MAX_PATH + 1);
  DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (length == 0 || length >= temp.size()) {
    error_ = GetLastError();
    return;
  }
  const std::wstring base = std::wstring(temp.data(), length) + L"Vantrim-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    path_ = base + std::to_wstring(GetTickCount() + attempt);
    // A process's current folder, with its closing backslash, holds fewer than MAX_PATH
    // characters: a longer one cannot be handed to the interpreter (and Wine hangs on it).
    if (path_.size() + 1 >= MAX_PATH) {
      error_ = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    error_ = GetLastError();
    if (error_ != ERROR_ALREADY_EXISTS) break;
  }
  path_.clear();
}

EmptyFolder::~EmptyFolder() {
  if (!path_.empty()) RemoveDirectoryW(path_.c_str());
}

}  // namespace platform
