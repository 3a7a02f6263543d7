// The folders the walk holds while it is below them, by handles that share no delete access, so
// that none of them can be renamed, removed or replaced by a junction meanwhile: every folder of
// the walk, and every folder above the one the user named, from the root of its volume or share.
// A subfolder of a held folder is named by its one name as listed, never by a path read again.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// The exact path (a \\?\ path, which Windows takes as it is: no trailing dot or blank dropped,
// no device name, no length limit) of the folder that the walk names prefix, a path that ends in
// a separator: a subfolder of the innermost held folder by its one name as listed, or, below no
// held folder, the folder the user typed, read as Windows reads it. Sets below_held for the
// former. Empty where there is none: a prefix below the innermost held folder that is not one
// name below it is never read as a typed path.
std::wstring ExactPath(const std::string& prefix, bool& below_held);

// Holds the folder at exact for listing it (a handle that shares no delete access); a link
// there, the folder user typed excepted, is opened as what it is. INVALID_HANDLE_VALUE, with the
// error set, where it cannot be opened.
HANDLE Pin(const std::wstring& exact, bool as_link);

// Holds every folder above exact, from the root of its volume or share down, and exact's own name
// where that is a link, in pins. False where one cannot be held: failed is its exact path, and
// the error is set.
bool PinWayDown(const std::wstring& exact, std::vector<HANDLE>& pins, std::wstring& failed);

// Registers the folder open for listing at exact, which the walk names prefix, until
// ReleaseFolder.
void HoldFolder(const std::string& prefix, const std::wstring& exact);
void ReleaseFolder();

}  // namespace platform
