// Matches handed to the interpreter several to one command line, and several interpreters at
// once: starting an interpreter costs far more than rd does for a small match. Each match keeps its
// claim and every folder on its way held until the interpreter that removes it has ended, so that
// nothing can be renamed or replaced on the way while it waits or while rd runs; it is checked
// just before its interpreter starts, and named after it where it is still there.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/held_folders_win32.h"
#include "platform/win32/interpreter_win32.h"
#include "platform/win32/removal_check_win32.h"

namespace platform {

// The longest command that one interpreter is handed, in bytes of UTF-8, which are never fewer
// than its UTF-16 characters: cmd.exe reads at most 8,191 characters, its own full path (at most
// MAX_PATH) and switches included.
constexpr std::size_t kLongestJoinedCommand = 8191 - MAX_PATH - 32;
// At most so many matches to one interpreter, so that a few large ones are spread out.
constexpr std::size_t kMostInABatch = 64;
// A match joins an interpreter's command line only where the matches before it on that line hold
// no more than so many entries in all. It is checked before the interpreter starts, and rd reaches
// it only after those: what another process does meanwhile (under Wine, a host's link put in its
// place, which Wine's rd follows) is out of the program's hands, so that time is kept short, near
// what it is for a match alone, the interpreter's start.
constexpr std::size_t kMostEntriesAhead = 64;

// The rd commands as one command line: each carried out after the one before, whatever that one
// did. Each command is as composed, its last quote left open: it is closed where another follows,
// so that one match alone is handed over exactly as composed.
std::string JoinedCommands(const std::vector<std::string>& commands);

// Whether one more command of the given length still fits a batch that holds count commands
// joined to joined_length bytes.
bool FitsTheBatch(std::size_t count, std::size_t joined_length, std::size_t command_length);

struct QueuedRemoval {
  std::string path;     // as the walk names the match
  std::string command;  // the rd command composed for it
  Located match;
  std::unique_ptr<RemovalClaim> claim;
  std::vector<Hold> way;  // every folder from the root of its volume to its parent
};

// The walk's batches: used by the walk's thread alone, which owns every claim.
class RemovalBatches {
 public:
  RemovalBatches();
  ~RemovalBatches();
  RemovalBatches(const RemovalBatches&) = delete;
  RemovalBatches& operator=(const RemovalBatches&) = delete;

  // Queues the removal; the batch goes to an interpreter at once where one is free, or when it is
  // full.
  void Add(QueuedRemoval removal);
  // Starts what is queued, and returns when every interpreter has ended and what stays is named.
  void Finish();

 private:
  struct Running {
    HANDLE process;
    std::unique_ptr<EmptyFolder> folder;
    std::vector<QueuedRemoval> removals;
  };

  // Checks queued matches, from the first, and hands those that may go and fit one command line
  // to an interpreter; the rest stay queued.
  void StartQueued();
  // Makes room for another interpreter, and starts queued matches, until none is queued.
  void StartAllQueued();
  // Waits for one interpreter to end, or with wait false, takes one that has; false where none.
  bool EndOne(bool wait);

  std::vector<QueuedRemoval> queued_;
  std::size_t queued_length_ = 0;
  std::vector<Running> running_;
  std::size_t most_running_;
};

RemovalBatches& Batches();

}  // namespace platform
