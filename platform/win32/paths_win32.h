// Paths on Windows in their three forms: typed (relative to the current folders, read by Windows'
// own rules), full (what typed text names from here, read once), and exact (a \\?\ path, which
// Windows takes as it stands: no trailing dot or blank dropped, no device name, no length limit).
#pragma once

#include <string>

namespace platform {

// The full path that Windows makes of typed text here, from this process's current folders.
// Empty where it makes none.
std::wstring FullPath(const std::wstring& typed);

// The exact form of a full path: \\?\C:\Work, \\?\UNC\server\share\Work; a \\?\ or \\.\ path as
// it is.
std::wstring ExactForm(const std::wstring& full);

// Where the root of a full or exact path ends: past C:\, \\server\share\, \\?\C:\,
// \\?\UNC\server\share\ or \\?\Volume{...}\. npos where the path is no more than its root.
std::wstring::size_type PastRoot(const std::wstring& path);

// path without a separator at its end, but for a root, which needs it: C:\ names the root, C: the
// current folder on C:.
std::wstring WithoutTrailingSeparator(std::wstring path);

// An exact path as a user writes it: without \\?\.
std::string Shown(const std::wstring& exact);

// A root such as \\?\C:\ already ends in the separator, and an exact path takes no second one.
std::wstring Join(const std::wstring& folder, const std::wstring& name);

}  // namespace platform
