// Stands in for the command interpreter in the tests: appends the command line it was started
// with, in UTF-8, to the file that VANTRIM_INTERPRETER_LOG names, and carries out nothing.
#include <windows.h>

#include <string>

#include "platform/win32/wide_win32.h"

int main() {
  const wchar_t* log = _wgetenv(L"VANTRIM_INTERPRETER_LOG");
  if (log == nullptr) return 1;
  std::string line = platform::Narrow(GetCommandLineW()) + "\n";
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 1;
}
