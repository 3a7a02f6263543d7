// One rd command of the sweep handed to the interpreter: the match it names is the folder the walk
// listed, no other sweep removes it meanwhile, and every folder on its way stays held until the
// interpreter that removes it has ended (removal_batches_win32.h).
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/held_folders_win32.h"
#include "platform/win32/removal_batches_win32.h"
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
  QueuedRemoval removal{path, command, match,
                        std::unique_ptr<RemovalClaim>(new RemovalClaim(match.listed)),
                        HoldsOnTheWay()};
  // Another sweep holds the claim: ours are all let go first, so that two sweeps never wait for
  // each other's.
  if (removal.claim->HeldElsewhere()) {
    Batches().Finish();
    removal.claim->Wait();
  }
  Batches().Add(std::move(removal));
}

void FinishCommands() {
  Batches().Finish();
}

}  // namespace platform
