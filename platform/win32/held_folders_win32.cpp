#include "platform/win32/held_folders_win32.h"

#include "platform/platform.h"
#include "platform/win32/paths_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

struct Held {
  std::string prefix;  // as the walk names the folder, with a separator at its end
  std::wstring exact;
  DWORD volume;
  const Entry* current;
  std::vector<Hold> holds;
};

// Innermost last. The walk is one thread.
std::vector<Held>& HeldFolders() {
  static std::vector<Held> held;
  return held;
}

// Every folder from the root of exact's volume or share down to exact, in that order.
std::vector<std::wstring> WayTo(const std::wstring& exact) {
  std::vector<std::wstring> way;
  std::wstring::size_type end = PastRoot(exact);
  if (end != std::wstring::npos) {
    way.push_back(exact.substr(0, end));
    for (std::wstring::size_type at = exact.find(L'\\', end); at != std::wstring::npos;
         at = exact.find(L'\\', at + 1)) {
      way.push_back(exact.substr(0, at));
    }
  }
  way.push_back(exact);
  return way;
}

bool IsLink(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

Located Locate(const std::string& prefix) {
  Located located;
  const std::vector<Held>& held = HeldFolders();
  if (!held.empty()) {
    const Held& parent = held.back();
    if (prefix.size() > parent.prefix.size() &&
        prefix.compare(0, parent.prefix.size(), parent.prefix) == 0) {
      const std::string name =
          prefix.substr(parent.prefix.size(), prefix.size() - parent.prefix.size() - 1);
      if (prefix.back() != kSeparator || name.empty() ||
          name.find_first_of("\\/") != std::string::npos || name != Narrow(parent.current->name)) {
        return located;
      }
      located.exact = Join(parent.exact, parent.current->name);
      located.below_held = true;
      located.listed = Identity{parent.volume, parent.current->file};
      return located;
    }
  }
  const std::string folder = prefix.substr(0, prefix.size() - 1);
  const std::wstring full = FullPath(Widen(folder.empty() ? std::string("\\") : folder));
  if (!full.empty()) located.exact = ExactForm(WithoutTrailingSeparator(full));
  return located;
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
  for (const std::wstring& folder : WayTo(exact)) {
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

Hold HoldOf(HANDLE handle) {
  return Hold(handle, [](void* held) { CloseHandle(held); });
}

void HoldFolder(const std::string& prefix, const std::wstring& exact, DWORD volume,
                const Entry* current, std::vector<Hold> holds) {
  HeldFolders().push_back(Held{prefix, exact, volume, current, holds});
}

void ReleaseFolder() {
  HeldFolders().pop_back();
}

std::vector<Hold> HoldsOnTheWay() {
  std::vector<Hold> way;
  for (const Held& held : HeldFolders())
    way.insert(way.end(), held.holds.begin(), held.holds.end());
  return way;
}

}  // namespace platform
