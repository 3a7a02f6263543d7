#include "platform/win32/held_folders_win32.h"

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

struct Held {
  std::string prefix;  // as the walk names the folder, with a separator at its end
  std::wstring exact;
};

// Innermost last. The walk is one thread.
std::vector<Held>& HeldFolders() {
  static std::vector<Held> held;
  return held;
}

// The exact path of the folder that the user typed, with Windows' own reading of it: relative to
// the current folder, trailing dots and blanks dropped, as every other program would read it.
std::wstring ExactTypedPath(const std::string& folder) {
  std::wstring wide = Widen(folder.empty() ? std::string("\\") : folder);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size);
  DWORD length = GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  std::wstring full(buffer.data(), length);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Where the root of exact's volume or share ends: \\?\C:\, \\?\UNC\server\share\,
// \\?\Volume{...}\. npos where exact is that root, or names none.
std::wstring::size_type RootEnd(const std::wstring& exact) {
  std::wstring::size_type at = 4;  // past \\?\ or \\.\ .
  if (exact.compare(4, 4, L"UNC\\") == 0) {
    at = exact.find(L'\\', 8);  // past the server
    if (at == std::wstring::npos) return at;
    at = exact.find(L'\\', at + 1);  // past the share
  } else {
    at = exact.find(L'\\', at);
  }
  if (at == std::wstring::npos || at + 1 >= exact.size()) return std::wstring::npos;
  return at + 1;
}

bool IsLink(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::wstring ExactPath(const std::string& prefix, bool& below_held) {
  const std::vector<Held>& held = HeldFolders();
  below_held = false;
  if (!held.empty()) {
    const Held& parent = held.back();
    if (prefix.size() > parent.prefix.size() &&
        prefix.compare(0, parent.prefix.size(), parent.prefix) == 0) {
      std::string name =
          prefix.substr(parent.prefix.size(), prefix.size() - parent.prefix.size() - 1);
      if (name.empty() || prefix.back() != kSeparator ||
          name.find_first_of("\\/") != std::string::npos) {
        return std::wstring();
      }
      below_held = true;
      return Join(parent.exact, Widen(name));
    }
  }
  return ExactTypedPath(prefix.substr(0, prefix.size() - 1));
}

// Reading is asked for: a handle that reads nothing takes no part in the sharing checks.
HANDLE Pin(const std::wstring& exact, bool as_link) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (as_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(exact.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Each name on the way is held as what it is, so that it cannot be renamed; a link among them is
// held as what it leads to as well, so that that cannot be either.
bool PinWayDown(const std::wstring& exact, std::vector<HANDLE>& pins, std::wstring& failed) {
  std::wstring::size_type end = RootEnd(exact);
  std::vector<std::wstring> way;
  if (end != std::wstring::npos) {
    way.push_back(exact.substr(0, end));
    for (std::wstring::size_type at = exact.find(L'\\', end); at != std::wstring::npos;
         at = exact.find(L'\\', at + 1)) {
      way.push_back(exact.substr(0, at));
    }
  }
  way.push_back(exact);
  for (const std::wstring& folder : way) {
    HANDLE name = Pin(folder, true);
    if (name == INVALID_HANDLE_VALUE) {
      failed = folder;
      return false;
    }
    pins.push_back(name);
    // The folder the user typed is held as what it leads to by its listing.
    if (folder == exact || !IsLink(name)) continue;
    HANDLE target = Pin(folder, false);
    if (target == INVALID_HANDLE_VALUE) {
      failed = folder;
      return false;
    }
    pins.push_back(target);
  }
  return true;
}

void HoldFolder(const std::string& prefix, const std::wstring& exact) {
  HeldFolders().push_back(Held{prefix, exact});
}

void ReleaseFolder() {
  HeldFolders().pop_back();
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

std::string Shown(const std::wstring& exact) {
  if (exact.compare(0, 8, L"\\\\?\\UNC\\") == 0) return Narrow(L"\\\\" + exact.substr(8));
  if (exact.compare(0, 4, L"\\\\?\\") == 0) return Narrow(exact.substr(4));
  return Narrow(exact);
}

}  // namespace platform
