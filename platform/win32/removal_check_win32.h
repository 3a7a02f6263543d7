// What a removal checks around rd, so that rd is handed only the folder the walk listed, and what
// is said after it is true: before rd, that the match is still the folder listed (its identity);
// while rd runs, that no other sweep removes the same folder; after it, whether the folder handed
// over is still there as the same folder.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/identity_win32.h"

namespace platform {

// Held while one folder is removed: a named mutex for its identity, which every sweep of this
// machine takes before it hands that folder to rd. Two sweeps of one tree at once would else each
// run rd on the same match, and Wine's rd stops at the first entry that the other removed first,
// leaving the rest for a moment: each then said "still in place" of what the other went on to
// remove. Where no mutex can be had, or another process has held it past what is left of the
// run's 30 seconds of waiting for claims (any process can hold one), the removal goes on without
// it: no neighbour makes a sweep wait without end.
class RemovalClaim {
 public:
  // Takes the claim where it is free at once.
  explicit RemovalClaim(const Identity& folder);
  ~RemovalClaim();
  // Whether another holds the claim; Wait then waits for it, within what is left of the budget.
  bool HeldElsewhere() const { return mutex_ != nullptr && !owned_; }
  void Wait();
  RemovalClaim(const RemovalClaim&) = delete;
  RemovalClaim& operator=(const RemovalClaim&) = delete;

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

// Whether the folder at exact is the folder of identity listed: kGone where nothing is there any
// more (another process removed it), kChanged where something else has its name now (a link, a
// folder renamed into its place), kUnopened where it cannot be opened to tell (the error is set).
enum class BeforeRemoval { kListed, kGone, kChanged, kUnopened };
BeforeRemoval CheckBeforeRemoval(const std::wstring& exact, const Identity& listed);

// Whether the folder of identity before is still at exact: not where it is gone, nor where another
// folder has the name (its twin by case on a file system that tells case apart, a folder made
// since).
bool StillInPlace(const std::wstring& exact, const Identity& before);

}  // namespace platform
