// The command interpreter: which program it is, and starting it on one command line in an empty
// folder of the program's own.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The interpreter's full path: %ComSpec% where that is a full path (a drive or a share, and a path
// on it), else cmd.exe in the system folder. Empty where there is neither.
std::wstring InterpreterPath();

// Starts the interpreter on command (what follows /C, as composed) in folder, with our standard
// streams as its own. The new process's handle, for the caller to wait for and close; nullptr, with
// the error set, where it could not be started.
HANDLE StartInterpreter(const std::string& command, const std::wstring& folder);

// An empty folder of the program's own, in the temporary folder, for the interpreter to run in:
// Wine's rd, misreading a path past 260 characters, removes what is in its current folder instead.
// Made for one command, and removed after it (only if it is still empty).
class EmptyFolder {
 public:
  EmptyFolder();
  ~EmptyFolder();
  EmptyFolder(const EmptyFolder&) = delete;
  EmptyFolder& operator=(const EmptyFolder&) = delete;

  const std::wstring& path() const { return path_; }
  DWORD error() const { return error_; }

 private:
  std::wstring path_;
  DWORD error_ = NO_ERROR;
};

}  // namespace platform
