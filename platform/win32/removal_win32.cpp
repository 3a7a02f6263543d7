// One rd command of the sweep run through the interpreter: the match it names is the folder the
// walk listed and holds nothing that rd must not meet, no other sweep removes it meanwhile, and a
// match that rd leaves is named.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/held_folders_win32.h"
#include "platform/win32/interpreter_win32.h"
#include "platform/win32/look_through_win32.h"
#include "platform/win32/reason_win32.h"
#include "platform/win32/removal_check_win32.h"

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

// Whether the match at path (located below its held parent) may be handed to rd: it is still the
// folder listed, and nothing in it is in rd's way. Where it may not, a line says why, but for a
// match that is gone, which counts as removed. Held under the match's claim, so that no other
// sweep removes it meanwhile.
bool ClearedForRd(const std::string& path, const Located& match) {
  switch (CheckBeforeRemoval(match.exact, match.listed)) {
    case BeforeRemoval::kListed:
      break;
    case BeforeRemoval::kGone:
      return false;
    case BeforeRemoval::kChanged:
      WriteLine(Console::kError, "Vantrim: " + std::string(kChangedOnTheWay) + ": " + path);
      return false;
    case BeforeRemoval::kUnopened: {
      const DWORD error = GetLastError();
      WriteLine(Console::kError, "Vantrim: left in place, as it cannot be opened to be checked: " +
                                     path + ": " + Reason(error));
      return false;
    }
  }
  const LookedThrough found = LookThrough(match.exact, match.listed);
  if (found.kind == LookedThrough::kClear) return true;
  if (found.kind != LookedThrough::kGone) WriteLine(Console::kError, LeftInPlace(path, found));
  return false;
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

void RunCommandLine(std::string command) {
  const std::string path = PathRemovedBy(command);
  // The match is the entry that the walk's innermost folder is at, opened by its one name below
  // that folder, and it must be the folder that listing gave.
  const Located match = Locate(path + kSeparator);
  if (path.empty() || !match.below_held) {
    WriteLine(Console::kError, "Vantrim: left in place, as the walk did not list it: " + path);
    return;
  }
  RemovalClaim claim(match.listed);
  if (!ClearedForRd(path, match) || !RunInEmptyFolder(command, path)) return;
  // rd may stop short and say "Success." all the same (Wine's, past 260 characters, or at the
  // first entry it cannot remove): what it was to remove is looked for, and named if it is still
  // there as the same folder.
  if (StillInPlace(match.exact, match.listed)) {
    WriteLine(Console::kError, "Vantrim: still in place after rd: " + path);
  }
}

}  // namespace platform
