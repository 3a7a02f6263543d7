#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

// The interpreter, as system() finds it: %ComSpec%, else cmd.exe on the search path.
std::wstring Interpreter() {
  DWORD size = GetEnvironmentVariableW(L"ComSpec", nullptr, 0);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> value(size);
  DWORD length = GetEnvironmentVariableW(L"ComSpec", value.data(), size);
  if (length == 0 || length >= size) return std::wstring();
  return std::wstring(value.data(), length);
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

void RunCommandLine(std::string command) {
  // /D: no AutoRun commands from the registry, which could change the current folder, so that a
  // relative path in the command named another folder. /V:OFF: no delayed expansion, which would
  // expand !NAME! even between quotes. The command after /C is handed over exactly as composed.
  std::wstring interpreter = Interpreter();
  std::wstring line =
      (interpreter.empty() ? std::wstring(L"cmd.exe") : L"\"" + interpreter + L"\"") +
      L" /D /V:OFF /C " + Widen(command);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = Inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.empty() ? nullptr : interpreter.c_str(), &line[0], nullptr,
                      nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    WriteLine(Console::kError, "Vantrim: the command interpreter could not be started: " + command);
    return;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
}

}  // namespace platform
