// A folder's identity on Windows: its volume and its file ID. An open handle tells it, and so does
// the listing of its parent (the volume the parent is on, the file ID of the entry): a folder
// opened by its name is the folder listed where the two agree. A link that has taken the name
// since, or a folder renamed into its place, has another.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

struct Identity {
  DWORD volume = 0;
  ULONGLONG file = 0;
};

bool operator==(const Identity& a, const Identity& b);
bool operator!=(const Identity& a, const Identity& b);

// The identity of what handle has open. False where the system will not say.
bool IdentityOf(HANDLE handle, Identity& identity);

// Opens what exact names as what it is, for reading its attributes: a link is not followed
// (where Windows can tell one; Wine opens a host's link's target all the same). It shares every
// access, so that it keeps no one from removing or renaming it. INVALID_HANDLE_VALUE, with the
// error set, where it cannot be opened.
HANDLE OpenAsItIs(const std::wstring& exact);

// Said of a folder or a match that is not what the listing said it was when it is opened.
extern const char kChangedOnTheWay[];

}  // namespace platform
