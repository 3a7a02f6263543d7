// What the program sets up at start: the arguments from the wide command line, and
// the standard streams checked.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

// Arguments arrive as typed: the start-up code must not expand * or ? against the current folder.
extern "C" {
int _dowildcard = 0;
}

// The runtime's own split of the wide command line, by the same rules as the narrow one that
// main() is handed.
struct WideStartInfo {
  int new_mode;
};

extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              WideStartInfo* info);

namespace platform {

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  WideStartInfo info{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &info) != 0 || wide == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i]));
  return args;
}

// An empty write tells a handle that cannot be written to (open for reading only, closed under
// Wine, a full device) before anything is removed. A pipe is not written to: its reader could
// take an empty write for the end of what it reads.
bool ConsoleUsable(Console console) {
  HANDLE handle = GetStdHandle(console == Console::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
  if (type == FILE_TYPE_PIPE) return true;
  DWORD written = 0;
  return WriteFile(handle, "", 0, &written, nullptr) != FALSE;
}

bool StartFramework() {
  // What the framework is started with: the program's own module and its full command line.
  if (GetModuleHandleW(nullptr) == nullptr || GetCommandLineW() == nullptr) return false;
  return ConsoleUsable(Console::kOutput) && ConsoleUsable(Console::kError);
}

}  // namespace platform
