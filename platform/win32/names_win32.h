// Names that Windows cannot hold, or would read as other names: a share served by another system
// may list them all the same, and Wine lists a host's names as they are.
#pragma once

#include <string>

namespace platform {

// A separator or a wildcard in it, or a character below U+0020. Joined to its folder's path, such
// a name would read as other names ("x\..\..\out") or as a pattern ("obj*"). Nor can a name that
// holds U+FFFD, as Wine lists a host's name that is no UTF-8: two such names may read alike
// ("q\x88" and "q\x8b" both as "q\uFFFD"), and opened by that name Windows reaches either.
bool WindowsCannotHold(const std::wstring& name);

// A dot or a blank at its end, which Windows drops from a path it reads: "x." reads as "x", and
// "..." and ".. " read as "..", the folder above.
bool WindowsDropsItsEnd(const std::wstring& name);

}  // namespace platform
