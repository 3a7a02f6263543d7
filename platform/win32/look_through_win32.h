// A match looked through before it is handed to rd, which meets everything in it. Wine's rd /S
// follows a host's link in a match, to a folder or a file, and removes what it leads to; and it
// joins a host's name that Windows cannot hold as it is ("..\..\victim", "...") to the match's
// path, where it reads as a place outside. Such a match is not handed to rd; nor is one that holds
// a folder that could not be looked through.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/identity_win32.h"

namespace platform {

struct LookedThrough {
  // kClear: nothing in the way of rd. kGone: the match itself is gone (another process removed
  // it). kLink: a link, junction or mount point (any reparse point). kName: a name that Windows
  // cannot hold as it is. kChanged: a folder in it is not the folder its parent listed (something
  // has taken its name since). kUnlisted: a folder in it that cannot be opened or listed.
  enum Kind { kClear, kGone, kLink, kName, kChanged, kUnlisted };
  Kind kind = kClear;
  std::wstring inside;      // where it was met, below the match: "\sub\lnk"
  DWORD error = NO_ERROR;   // for kUnlisted
  std::size_t entries = 0;  // for kClear: how many entries the match holds, at every depth
};

// Looks through the match at exact, of the identity that its parent's listing gave it: every
// folder in it is opened by its name below its parent, checked to be the folder listed, held while
// it is listed (through that handle), and released after. It stops at the first thing in rd's
// way. Each entry is read once; one handle and one listing buffer are held a level, with no
// recursion, so no depth of the match runs out of stack; a level past the longest path cannot be
// opened, and is kUnlisted.
LookedThrough LookThrough(const std::wstring& exact, const Identity& listed);

// The line that names the match at path, left in place for what the look through it met (not
// kClear or kGone).
std::string LeftInPlace(const std::string& path, const LookedThrough& found);

}  // namespace platform
