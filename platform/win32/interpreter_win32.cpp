// Running one command line through %ComSpec%, in an empty folder of the program's own, and
// naming a match that rd left in place.
#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32/reason_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

const std::string kRemoval = "rd /S /Q \"";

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

// The path that an rd command of the sweep names: its quotes dropped, which a path that can be
// handed to the interpreter does not hold. Empty for any other command.
std::string PathRemovedBy(const std::string& command) {
  if (command.compare(0, kRemoval.size(), kRemoval) != 0) return std::string();
  std::string path;
  for (std::string::size_type i = kRemoval.size(); i < command.size(); ++i) {
    if (command[i] != '"') path += command[i];
  }
  return path;
}

bool FullyQualified(const std::string& path) {
  bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
               (path[1] == '\\' || path[1] == '/');
  return drive || share;
}

// The path as Windows reads it here: relative to this process's current folders.
std::string FullPath(const std::string& path) {
  std::wstring wide = Widen(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string();
  std::vector<wchar_t> buffer(size);
  DWORD length = GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
  if (length == 0 || length >= size) return std::string();
  return Narrow(std::wstring(buffer.data(), length));
}

// The rd command for path, each of its components between quotes of its own.
std::string RemovalOf(const std::string& path) {
  std::string command = kRemoval;
  for (char c : path) command += c == '\\' ? std::string("\"\\\"") : std::string(1, c);
  return command;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// An empty folder of the program's own, in the temporary folder, for the interpreter to run in:
// Wine's rd, misreading a path past 260 characters, removes what is in its current folder
// instead. Made for one command, and removed after it (only if it is still empty).
class EmptyFolder {
 public:
  EmptyFolder() {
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
      if (CreateDirectoryW(path_.c_str(), nullptr)) return;
      error_ = GetLastError();
      if (error_ != ERROR_ALREADY_EXISTS) break;
    }
    path_.clear();
  }
  ~EmptyFolder() {
    if (!path_.empty()) RemoveDirectoryW(path_.c_str());
  }
  EmptyFolder(const EmptyFolder&) = delete;
  EmptyFolder& operator=(const EmptyFolder&) = delete;

  const std::wstring& path() const { return path_; }
  DWORD error() const { return error_; }

 private:
  std::wstring path_;
  DWORD error_ = NO_ERROR;
};

// Runs command through the interpreter in folder, and waits for it to end. False when the
// interpreter could not be started.
// /D: no AutoRun commands from the registry, which could take the interpreter out of its empty
// folder. /V:OFF: no delayed expansion, which would expand !NAME! even between quotes. The
// command after /C is handed over as composed.
bool RunInterpreter(const std::string& command, const std::wstring& folder) {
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
                      nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

void RunCommandLine(std::string command) {
  // The interpreter runs in a folder of its own: a path relative to this process's current
  // folders is handed over as the full path that it names here, which is what the interpreter
  // would have read in this process's place.
  const std::string path = PathRemovedBy(command);
  const std::string full = path.empty() || FullyQualified(path) ? path : FullPath(path);
  if (full.empty() != path.empty()) {
    WriteLine(Console::kError, "Vantrim: left in place, its full path cannot be told: " + path);
    return;
  }
  if (full != path) {
    // The current folder's own name is in the full path now: it may hold what the interpreter
    // would read as another path.
    if (!PassableToInterpreter(full)) {
      WriteLine(Console::kError,
                "Vantrim: left in place, its full path cannot be passed safely to the command "
                "interpreter: " +
                    full);
      return;
    }
    command = RemovalOf(full);
  }
  EmptyFolder folder;
  if (folder.path().empty()) {
    WriteLine(Console::kError,
              "Vantrim: left in place, no empty folder could be made for the "
              "command interpreter to run in (" +
                  Reason(folder.error()) + "): " + path);
    return;
  }

  if (!RunInterpreter(command, folder.path())) {
    WriteLine(Console::kError, "Vantrim: the command interpreter could not be started: " + command);
    return;
  }

  // rd may say "Success." where it removed nothing (Wine's, past 260 characters): what it was to
  // remove is looked for, and named if it is still there.
  if (!full.empty() && IsFolder(full)) {
    WriteLine(Console::kError, "Vantrim: still in place after rd: " + path);
  }
}

}  // namespace platform
