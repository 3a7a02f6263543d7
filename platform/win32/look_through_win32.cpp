// A match looked through before rd: depth first, one held folder a level, stopping at the first
// link, name or folder that rd must not meet.
#include "platform/win32/look_through_win32.h"

#include <memory>
#include <vector>

#include "platform/win32/entries_win32.h"
#include "platform/win32/held_folders_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/paths_win32.h"
#include "platform/win32/reason_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

// A folder being looked through, held while its entries are read.
struct Level {
  Level(HANDLE held, std::wstring exact_path, std::wstring named_path, DWORD volume_serial)
      : folder(held),
        exact(std::move(exact_path)),
        named(std::move(named_path)),
        volume(volume_serial),
        reader(held) {}
  ~Level() { CloseHandle(folder); }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  HANDLE folder;
  std::wstring exact;
  std::wstring named;  // from the root of its volume, as the system names what the handle has open
  DWORD volume;
  EntryReader reader;
};

using Levels = std::vector<std::unique_ptr<Level>>;

bool Gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The path of what handle has open from the root of its volume, as the system names it: under
// Wine, the path of a host's link's target (GetFinalPathNameByHandleW says so too, but fails
// under Wine past 260 characters). Empty where the system will not say.
std::wstring PathOnVolume(HANDLE handle) {
  std::vector<ULONGLONG> buffer(128);
  for (;;) {
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG));
    if (GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), bytes)) {
      const FILE_NAME_INFO& info = *reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      return std::wstring(info.FileName, info.FileNameLength / sizeof(wchar_t));
    }
    // A path holds 32,767 characters at most.
    if (GetLastError() != ERROR_MORE_DATA || bytes > 65536) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
}

LookedThrough Met(LookedThrough::Kind kind, const std::wstring& inside, DWORD error = NO_ERROR) {
  LookedThrough found;
  found.kind = kind;
  found.inside = inside;
  found.error = error;
  return found;
}

// Opens the folder at exact for listing, as what it is, and holds it as the next level where it
// is the folder of identity listed. A folder gone since it was listed is kGone: another process
// removed it, and rd will meet nothing of it.
LookedThrough Enter(const std::wstring& exact, const std::wstring& inside, const Identity& listed,
                    Levels& levels) {
  HANDLE folder = Pin(exact, true);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Met(Gone(error) ? LookedThrough::kGone : LookedThrough::kUnlisted, inside, error);
  }
  Identity opened;
  const std::wstring named = PathOnVolume(folder);
  if (!IdentityOf(folder, opened) || named.empty()) {
    const DWORD error = GetLastError();
    CloseHandle(folder);
    return Met(LookedThrough::kUnlisted, inside, error);
  }
  // Under Wine a host's link opens as its target, whatever the flags: its identity is the
  // target's, not the one listed.
  if (opened != listed) {
    CloseHandle(folder);
    return Met(LookedThrough::kChanged, inside);
  }
  levels.push_back(std::make_unique<Level>(folder, exact, named, opened.volume));
  return LookedThrough();
}

// Wine lists a host's link to a file as a plain file, with the target's file ID, and its rd
// removes the target: opened, such a link is the target, on another volume or at another path on
// it than the one listed (the path of the folder that lists it, and its name). A file gone since
// it was listed is kGone.
LookedThrough CheckFile(const Level& level, const std::wstring& name, const std::wstring& inside) {
  HANDLE file = OpenAsItIs(Join(level.exact, name));
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Met(Gone(error) ? LookedThrough::kGone : LookedThrough::kUnlisted, inside, error);
  }
  Identity opened;
  const std::wstring named = PathOnVolume(file);
  const bool told = IdentityOf(file, opened) && !named.empty();
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!told) return Met(LookedThrough::kUnlisted, inside, error);
  if (opened.volume != level.volume || named != Join(level.named, name)) {
    return Met(LookedThrough::kLink, inside);
  }
  return LookedThrough();
}

}  // namespace

LookedThrough LookThrough(const std::wstring& exact, const Identity& listed) {
  Levels levels;
  LookedThrough found = Enter(exact, L"", listed, levels);
  if (found.kind != LookedThrough::kClear) return found;
  std::size_t entries = 0;
  while (!levels.empty()) {
    Level& level = *levels.back();
    const std::wstring inside = level.exact.substr(exact.size());
    Entry entry;
    if (!level.reader.Next(entry)) {
      if (level.reader.error() != NO_ERROR) {
        return Met(LookedThrough::kUnlisted, inside, level.reader.error());
      }
      levels.pop_back();
      continue;
    }
    if (entry.name == L"." || entry.name == L"..") continue;
    ++entries;
    const std::wstring below = inside + L"\\" + entry.name;
    // Any reparse point, whatever it stands for: Wine's rd follows a host's link, to a folder or
    // a file, and removes what it leads to (Windows' own rd removes a link without following it),
    // and the program cannot tell the one rd from the other.
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Met(LookedThrough::kLink, below);
    }
    if (WindowsCannotHold(entry.name) || WindowsDropsItsEnd(entry.name)) {
      return Met(LookedThrough::kName, below);
    }
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      found = CheckFile(level, entry.name, below);
    } else {
      found =
          Enter(Join(level.exact, entry.name), below, Identity{level.volume, entry.file}, levels);
    }
    if (found.kind != LookedThrough::kClear && found.kind != LookedThrough::kGone) return found;
  }
  LookedThrough clear;
  clear.entries = entries;
  return clear;
}

std::string LeftInPlace(const std::string& path, const LookedThrough& found) {
  const std::string where = path + Narrow(found.inside);
  switch (found.kind) {
    case LookedThrough::kLink:
      return "Vantrim: left in place, as rd would follow a link in it: " + where;
    case LookedThrough::kName:
      return "Vantrim: left in place, as it holds a name Windows cannot hold as it is: " + where;
    case LookedThrough::kChanged:
      return "Vantrim: left in place, as a folder in it changed while it was looked through: " +
             where;
    default:
      return "Vantrim: left in place, as a folder in it cannot be looked through: " + where + ": " +
             Reason(found.error);
  }
}

}  // namespace platform
