// Listing a folder of the walk through the handle that holds it, with each entry's identity; a
// folder opened by its name is the one its parent listed, or it is named and left. Links,
// junctions and names Windows cannot hold are no folders to the walk.
#include <windows.h>

#include <vector>

// windows.h makes FindNextFile a macro for its A or W form; here it is our own member's name.
#undef FindNextFile

#include "platform/platform.h"
#include "platform/walk_stack.h"
#include "platform/win32/entries_win32.h"
#include "platform/win32/held_folders_win32.h"
#include "platform/win32/identity_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/paths_win32.h"
#include "platform/win32/reason_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

const std::string kAllEntries = "*.*";

// Links, junctions and mounted folders stand for another place: they are name surrogates. Other
// reparse points, such as cloud-file placeholders, hold the directory itself. A tag that is no
// Microsoft tag (Wine, for one, leaves the field unfilled for a host's symbolic link) cannot say
// which it is; such an entry is taken for a link, so that nothing outside is walked or removed.
bool IsRealDirectory(DWORD attributes, DWORD tag) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  bool microsoft_tag = (tag & 0x80000000u) != 0;
  return microsoft_tag && !IsReparseTagNameSurrogate(tag);
}

void ReportUnlisted(const std::string& folder, const std::string& reason) {
  WriteLine(Console::kError, "Vantrim: cannot list " + folder + ": " + reason);
}

// A folder that is gone says nothing; one that is there and cannot be opened is named.
bool Gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

// Whether the folder held open as pin is still one to list: since it was listed it may have
// become a link or a file, and then it is no folder of the tree any more. The folder the user
// typed (not below_held) may be a link, which is the user's choice, but not a file.
bool IsFolderToList(HANDLE pin, bool below_held, const std::string& folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(pin, &info)) {
    ReportUnlisted(folder, Reason(GetLastError()));
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      !GetFileInformationByHandleEx(pin, FileAttributeTagInfo, &tag, sizeof(tag))) {
    tag.ReparseTag = 0;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  return !below_held || IsRealDirectory(info.dwFileAttributes, tag.ReparseTag);
}

}  // namespace

// The listing reads one entry ahead, which tells whether another follows the one it makes
// current. While the enumeration is open, its folder is held (held_folders_win32.h).
struct FileFind::State {
  std::vector<HANDLE> way;  // the folders above the one the user typed, for its enumeration
  HANDLE pin = INVALID_HANDLE_VALUE;
  Hold pin_hold;  // owns pin once the folder is held, and may outlive the listing
  bool held = false;
  std::string prefix;  // as the walk names the folder, with a separator at its end
  std::string folder;  // likewise, for messages
  std::unique_ptr<EntryReader> reader;
  Entry current;
  Entry next;
  bool has_next = false;
  bool current_is_directory = false;

  void ReadAhead() {
    has_next = reader->Next(next);
    if (!has_next && reader->error() != NO_ERROR) ReportUnlisted(folder, Reason(reader->error()));
  }
};

FileFind::FileFind() : state_(new State) {}

FileFind::~FileFind() {
  if (state_->held) ReleaseFolder();
  if (!state_->pin_hold && state_->pin != INVALID_HANDLE_VALUE) CloseHandle(state_->pin);
  for (HANDLE pin : state_->way) CloseHandle(pin);
}

bool FileFind::FindFile(std::string pattern) {
  // The pattern is a folder, a separator and "*.*".
  if (pattern.size() < kAllEntries.size() + 1 ||
      pattern.compare(pattern.size() - kAllEntries.size(), kAllEntries.size(), kAllEntries) != 0 ||
      pattern[pattern.size() - kAllEntries.size() - 1] != kSeparator) {
    return false;
  }
  const std::string prefix = pattern.substr(0, pattern.size() - kAllEntries.size());
  const std::string folder = prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
  // Each level of the walk takes some of its stack: past what the stack holds, no deeper.
  if (!WalkStackHasRoom()) {
    ReportUnlisted(folder, kTooDeep);
    return false;
  }
  const Located located = Locate(prefix);
  if (located.exact.empty()) return false;
  // Above the folder the user typed, every folder is held first, so that the path that reaches it
  // stays the path it was.
  std::wstring failed;
  if (!located.below_held && !PinWayDown(located.exact, state_->way, failed)) {
    DWORD error = GetLastError();
    if (!Gone(error)) {
      WriteLine(Console::kError,
                "Vantrim: cannot hold " + Shown(failed) +
                    " in place while the sweep runs, so nothing is swept: " + Reason(error));
    }
    return false;
  }

  // Below the folder the user named, a link is never followed: it is opened as what it is, and it
  // must be the folder that was listed.
  state_->pin = Pin(located.exact, located.below_held);
  if (state_->pin == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (!Gone(error)) ReportUnlisted(folder, Reason(error));
    return false;
  }
  Identity opened;
  if (!IdentityOf(state_->pin, opened)) {
    ReportUnlisted(folder, Reason(GetLastError()));
    return false;
  }
  if (located.below_held && opened != located.listed) {
    WriteLine(Console::kError, "Vantrim: " + std::string(kChangedOnTheWay) + ": " + folder);
    return false;
  }
  if (!IsFolderToList(state_->pin, located.below_held, folder)) return false;

  // From here the handles are shared: a match below may keep them after the listing ends.
  std::vector<Hold> holds;
  for (HANDLE pin : state_->way) holds.push_back(HoldOf(pin));
  state_->way.clear();
  state_->pin_hold = HoldOf(state_->pin);
  holds.push_back(state_->pin_hold);
  HoldFolder(prefix, located.exact, opened.volume, &state_->current, holds);
  state_->held = true;
  state_->prefix = prefix;
  state_->folder = folder;
  state_->reader.reset(new EntryReader(state_->pin));
  state_->ReadAhead();
  return state_->has_next;
}

// A folder whose name Windows cannot hold is named here, once, and is no directory to the walk:
// it is neither walked nor removed. Names that begin with a dot the walk passes over unsaid.
bool FileFind::FindNextFile() {
  std::swap(state_->current, state_->next);
  state_->ReadAhead();
  const Entry& entry = state_->current;
  state_->current_is_directory = IsRealDirectory(entry.attributes, entry.tag);
  if (state_->current_is_directory && !entry.name.empty() && entry.name[0] != L'.' &&
      WindowsCannotHold(entry.name)) {
    state_->current_is_directory = false;
    WriteLine(Console::kError,
              "Vantrim: left in place, neither walked nor removed, as Windows cannot name it: " +
                  state_->prefix + Narrow(entry.name));
  }
  return state_->has_next;
}

std::string FileFind::GetFileName() const {
  return Narrow(state_->current.name);
}

bool FileFind::IsDirectory() const {
  return state_->current_is_directory;
}

}  // namespace platform
