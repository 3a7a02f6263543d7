// Paths on Windows: reading typed text into a full path, and the exact and shown forms of one;
// mainfolder read once, at start.
#include "platform/win32/paths_win32.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/reason_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsLiteral(const std::wstring& path) {
  return path.compare(0, 4, L"\\\\?\\") == 0;
}

// Why a \\?\ path names no folder, as Windows takes it; empty where it may. Below its root, a
// name "." or "..", which Windows reads in no such path, or an empty name, or one that Windows
// cannot hold.
std::string LiteralFault(const std::wstring& path) {
  const std::wstring::size_type root = PastRoot(path);
  if (root == std::wstring::npos) return std::string();
  for (std::wstring::size_type start = root; start < path.size();) {
    std::wstring::size_type end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring name = path.substr(start, end - start);
    if (name == L"." || name == L"..") return "where \".\" and \"..\" are names that no folder has";
    if (name.empty() || WindowsCannotHold(name)) return "and it holds a name that no folder has";
    start = end + 1;
  }
  return std::string();
}

}  // namespace

// A \\?\ path is full as it stands: Windows takes it literally.
std::wstring FullPath(const std::wstring& typed) {
  if (IsLiteral(typed)) return typed;
  DWORD size = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size);
  DWORD length = GetFullPathNameW(typed.c_str(), size, buffer.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  return std::wstring(buffer.data(), length);
}

std::wstring::size_type PastRoot(const std::wstring& full) {
  std::wstring::size_type at = 0;
  if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    at = full.find(L'\\', 8);
    if (at != std::wstring::npos) at = full.find(L'\\', at + 1);
  } else if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
    at = full.find(L'\\', 4);
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    at = full.find(L'\\', 2);
    if (at != std::wstring::npos) at = full.find(L'\\', at + 1);
  } else {
    at = full.find(L'\\');
  }
  if (at == std::wstring::npos || at + 1 >= full.size()) return std::wstring::npos;
  return at + 1;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (!path.empty() && IsSeparator(path.back()) && PastRoot(path) != std::wstring::npos) {
    path.pop_back();
  }
  return path;
}

std::wstring ExactForm(const std::wstring& full) {
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string Shown(const std::wstring& exact) {
  if (exact.compare(0, 8, L"\\\\?\\UNC\\") == 0) return Narrow(L"\\\\" + exact.substr(8));
  if (exact.compare(0, 4, L"\\\\?\\") == 0) return Narrow(exact.substr(4));
  return Narrow(exact);
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// mainfolder is read as the listing reads "mainfolder\*.*": "X:" is the root X:\, "X:." the
// current folder on X:, and a relative path is relative to the current folder. An empty
// mainfolder, "\" and "/" are the root of the current drive: joined to "\*.*" the last two would
// read as a share. Read here once, the folder is named by its full path from then on: the walk
// joins names to that, never to the typed text, so that the folder listed is the folder handed to
// rd. A separator at its end is dropped, but for a root, which needs it. A \\?\ path is taken as
// it stands, as Windows takes it: no dot or blank is dropped from the end of a name, and "." and
// ".." are names, which no folder has ("\\?\C:\Work\..\Other" would be C:\Other read any other
// way); such a path names no folder, and nothing is swept.
std::optional<std::string> FolderToSweep(std::string mainfolder) {
  std::wstring typed = Widen(mainfolder);
  const std::string fault = IsLiteral(typed) ? LiteralFault(typed) : std::string();
  if (!fault.empty()) {
    WriteLine(Console::kError,
              "Vantrim: cannot read " + mainfolder +
                  " as a path, so nothing is swept: a \\\\?\\ path is taken as it stands, " +
                  fault);
    return std::nullopt;
  }
  if (typed.empty() || (typed.size() == 1 && IsSeparator(typed[0]))) {
    typed = L"\\";
  } else {
    typed += L"\\";
  }
  std::wstring full = FullPath(typed);
  if (full.empty()) {
    WriteLine(Console::kError, "Vantrim: cannot read " + mainfolder +
                                   " as a path, so nothing is swept: " + Reason(GetLastError()));
    return std::nullopt;
  }
  return Narrow(WithoutTrailingSeparator(full));
}

}  // namespace platform
