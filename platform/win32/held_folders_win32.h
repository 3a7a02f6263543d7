// The folders the walk holds while it is below them, by handles that share no delete access, so
// that none of them can be renamed, removed or replaced by a junction meanwhile: every folder of
// the walk, and every folder above the one the user named, from the root of its volume or share.
// A subfolder of a held folder is named by its one name as listed, never by a path read again, and
// what that name opens must be what the listing gave under it (its identity), not a link or a
// folder that has taken the name since.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/entries_win32.h"
#include "platform/win32/identity_win32.h"

namespace platform {

// The folder (or match) that the walk names prefix, a path that ends in a separator: the entry
// that the innermost held folder's listing is at, by its one name as listed, with the identity
// that listing gave it (below_held); or, below no held folder, the folder the user named, read as
// Windows reads a path. exact (a \\?\ path) is empty where there is none: a prefix below the
// innermost held folder that is not the entry its listing is at is never opened.
struct Located {
  std::wstring exact;
  bool below_held = false;
  Identity listed;
};
Located Locate(const std::string& prefix);

// Holds the folder at exact for listing it (a handle that shares no delete access); as_link opens
// a link there as what it is. INVALID_HANDLE_VALUE, with the error set, where it cannot be opened.
HANDLE Pin(const std::wstring& exact, bool as_link);

// Holds every folder above exact, from the root of its volume or share down, and exact's own name
// where that is a link, in pins. False where one cannot be held: failed is its exact path, and
// the error is set.
bool PinWayDown(const std::wstring& exact, std::vector<HANDLE>& pins, std::wstring& failed);

// A handle that holds a folder in place, closed when the last owner lets it go: the walk while it
// is in the folder, and every removal handed to the interpreter below it, until that has ended.
using Hold = std::shared_ptr<void>;
Hold HoldOf(HANDLE handle);

// Registers the folder open for listing at exact, on volume, which the walk names prefix, until
// ReleaseFolder; current is the entry its listing is at (an empty name before the first). holds
// keep it in place, and for the folder the user typed, every folder above it.
void HoldFolder(const std::string& prefix, const std::wstring& exact, DWORD volume,
                const Entry* current, std::vector<Hold> holds);
void ReleaseFolder();

// The holds of every folder the walk holds now, from the root of the volume down: what keeps the
// way to a match in place while the walk goes on and the match waits for rd.
std::vector<Hold> HoldsOnTheWay();

}  // namespace platform
