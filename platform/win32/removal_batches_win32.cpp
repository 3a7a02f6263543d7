// Batches of rd commands, each to one interpreter, and the interpreters run side by side: a match
// is checked before its interpreter starts and looked for after it has ended.
#include "platform/win32/removal_batches_win32.h"

#include "platform/platform.h"
#include "platform/win32/look_through_win32.h"
#include "platform/win32/reason_win32.h"

namespace platform {

namespace {

const std::string kJoin = "\" & ";

// As many interpreters at once as there are processors, and no more than one wait can watch.
std::size_t MostRunning() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  std::size_t most = info.dwNumberOfProcessors;
  if (most < 1) most = 1;
  if (most > MAXIMUM_WAIT_OBJECTS) most = MAXIMUM_WAIT_OBJECTS;
  return most;
}

// Whether the match (located below its held parent) may be handed to rd: it is still the folder
// listed, and nothing in it is in rd's way. Where it may not, a line says why, but for a match
// that is gone, which counts as removed.
bool ClearedForRd(const QueuedRemoval& removal, std::size_t& entries) {
  const Located& match = removal.match;
  switch (CheckBeforeRemoval(match.exact, match.listed)) {
    case BeforeRemoval::kListed:
      break;
    case BeforeRemoval::kGone:
      return false;
    case BeforeRemoval::kChanged:
      WriteLine(Console::kError, "Vantrim: " + std::string(kChangedOnTheWay) + ": " + removal.path);
      return false;
    case BeforeRemoval::kUnopened: {
      const DWORD error = GetLastError();
      WriteLine(Console::kError, "Vantrim: left in place, as it cannot be opened to be checked: " +
                                     removal.path + ": " + Reason(error));
      return false;
    }
  }
  const LookedThrough found = LookThrough(match.exact, match.listed);
  entries = found.entries;
  if (found.kind == LookedThrough::kClear) return true;
  if (found.kind != LookedThrough::kGone)
    WriteLine(Console::kError, LeftInPlace(removal.path, found));
  return false;
}

}  // namespace

std::string JoinedCommands(const std::vector<std::string>& commands) {
  std::string joined;
  for (const std::string& command : commands) {
    if (!joined.empty()) joined += kJoin;
    joined += command;
  }
  return joined;
}

bool FitsTheBatch(std::size_t count, std::size_t joined_length, std::size_t command_length) {
  if (count == 0) return true;
  if (count >= kMostInABatch) return false;
  return joined_length + kJoin.size() + command_length <= kLongestJoinedCommand;
}

RemovalBatches::RemovalBatches() : most_running_(MostRunning()) {}

RemovalBatches::~RemovalBatches() {
  Finish();
}

void RemovalBatches::Add(QueuedRemoval removal) {
  if (!FitsTheBatch(queued_.size(), queued_length_, removal.command.size())) StartAllQueued();
  queued_length_ += (queued_.empty() ? 0 : kJoin.size()) + removal.command.size();
  queued_.push_back(std::move(removal));
  while (EndOne(false)) {
  }
  // Matches gather while every interpreter is busy, and go as soon as one is free.
  while (!queued_.empty() && running_.size() < most_running_) StartQueued();
}

void RemovalBatches::Finish() {
  StartAllQueued();
  while (EndOne(true)) {
  }
}

void RemovalBatches::StartAllQueued() {
  while (!queued_.empty()) {
    if (running_.size() >= most_running_) EndOne(true);
    StartQueued();
  }
}

void RemovalBatches::StartQueued() {
  Running run{nullptr, nullptr, {}};
  std::vector<std::string> commands;
  std::size_t taken = 0;
  std::size_t ahead = 0;
  for (; taken < queued_.size() && (run.removals.empty() || ahead <= kMostEntriesAhead); ++taken) {
    QueuedRemoval& removal = queued_[taken];
    std::size_t entries = 0;
    if (!ClearedForRd(removal, entries)) continue;
    ahead += entries + 1;
    commands.push_back(removal.command);
    run.removals.push_back(std::move(removal));
  }
  // What was not taken stays queued, its length counted again. What was taken and not cleared
  // lets its claim and its way go here.
  std::vector<QueuedRemoval> rest;
  queued_length_ = 0;
  for (std::size_t i = taken; i < queued_.size(); ++i) {
    queued_length_ += (rest.empty() ? 0 : kJoin.size()) + queued_[i].command.size();
    rest.push_back(std::move(queued_[i]));
  }
  queued_.swap(rest);
  if (run.removals.empty()) return;
  run.folder.reset(new EmptyFolder);
  if (run.folder->path().empty()) {
    for (const QueuedRemoval& removal : run.removals) {
      WriteLine(Console::kError,
                "Vantrim: left in place, no empty folder could be made for the "
                "command interpreter to run in (" +
                    Reason(run.folder->error()) + "): " + removal.path);
    }
    return;
  }
  run.process = StartInterpreter(JoinedCommands(commands), run.folder->path());
  if (run.process == nullptr) {
    for (const QueuedRemoval& removal : run.removals) {
      WriteLine(Console::kError,
                "Vantrim: the command interpreter could not be started: " + removal.command);
    }
    return;
  }
  running_.push_back(std::move(run));
}

// rd may stop short and say "Success." all the same (Wine's, past 260 characters, or at the first
// entry it cannot remove): what each was to remove is looked for, and named if it is still there
// as the same folder. Its claim and its way are let go after that.
bool RemovalBatches::EndOne(bool wait) {
  if (running_.empty()) return false;
  std::vector<HANDLE> processes;
  for (const Running& run : running_) processes.push_back(run.process);
  const DWORD ended = WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(),
                                             FALSE, wait ? INFINITE : 0);
  if (ended >= WAIT_OBJECT_0 + processes.size()) return false;
  const std::size_t index = ended - WAIT_OBJECT_0;
  Running run = std::move(running_[index]);
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  CloseHandle(run.process);
  for (const QueuedRemoval& removal : run.removals) {
    if (StillInPlace(removal.match.exact, removal.match.listed)) {
      WriteLine(Console::kError, "Vantrim: still in place after rd: " + removal.path);
    }
  }
  return true;
}

RemovalBatches& Batches() {
  static RemovalBatches batches;
  return batches;
}

}  // namespace platform
