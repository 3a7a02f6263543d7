// One rd command of the sweep run through the interpreter, and a match that rd leaves named.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/interpreter_win32.h"
#include "platform/win32/reason_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

const std::string kRemoval = "rd /S /Q \"";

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

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Runs command in an empty folder of its own, and waits for it. False, with a line, where it
// could not be run.
bool RunInEmptyFolder(const std::string& command, const std::string& path) {
  EmptyFolder folder;
  if (folder.path().empty()) {
    WriteLine(Console::kError,
              "Vantrim: left in place, no empty folder could be made for the "
              "command interpreter to run in (" +
                  Reason(folder.error()) + "): " + path);
    return false;
  }
  HANDLE process = StartInterpreter(command, folder.path());
  if (process == nullptr) {
    WriteLine(Console::kError, "Vantrim: the command interpreter could not be started: " + command);
    return false;
  }
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  return true;
}

}  // namespace

// The path is a full path: the walk names every folder from mainfolder's full path.
void RunCommandLine(std::string command) {
  const std::string path = PathRemovedBy(command);
  if (!RunInEmptyFolder(command, path)) return;
  // rd may say "Success." where it removed nothing (Wine's, past 260 characters): what it was to
  // remove is looked for, and named if it is still there.
  if (!path.empty() && IsFolder(path)) {
    WriteLine(Console::kError, "Vantrim: still in place after rd: " + path);
  }
}

}  // namespace platform
