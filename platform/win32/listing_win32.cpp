#include <windows.h>

#include <vector>

// windows.h makes FindNextFile a macro for its A or W form; here it is our own member's name.
#undef FindNextFile

#include "platform/platform.h"
#include "platform/walk_stack.h"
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

// A folder that the walk holds: the pattern's folder part as the walk names it, and its exact
// path (a \\?\ path, which Windows takes as it is: no trailing dot or blank dropped, no device
// name, no length limit).
struct Held {
  std::string prefix;
  std::wstring exact;
};

// Innermost last. The walk is one thread.
std::vector<Held>& HeldFolders() {
  static std::vector<Held> held;
  return held;
}

// A root such as \\?\C:\ already ends in the separator, and an exact path takes no second one.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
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

// The exact path of the folder that prefix names: a subfolder of a held folder by its one name as
// listed, else the folder the user typed. Sets below_held for the former.
std::wstring ExactPath(const std::string& prefix, bool& below_held) {
  const std::vector<Held>& held = HeldFolders();
  below_held = false;
  if (!held.empty()) {
    const Held& parent = held.back();
    if (prefix.size() > parent.prefix.size() + 1 &&
        prefix.compare(0, parent.prefix.size(), parent.prefix) == 0 &&
        prefix.back() == kSeparator) {
      std::string name =
          prefix.substr(parent.prefix.size(), prefix.size() - parent.prefix.size() - 1);
      if (name.find_first_of("\\/") == std::string::npos) {
        below_held = true;
        return Join(parent.exact, Widen(name));
      }
    }
  }
  return ExactTypedPath(prefix.substr(0, prefix.size() - 1));
}

std::string Reason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(error);
  return Narrow(message);
}

void ReportUnlisted(const std::string& folder, const std::string& reason) {
  WriteLine(Console::kError, "Vantrim: cannot list " + folder + ": " + reason);
}

bool Gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

}  // namespace

// FindNextFileW already fetches the entry after the current one, which tells whether another
// follows it. While the enumeration is open, its folder is pinned: held through a handle that
// shares no delete access, so that neither it nor, through it, any folder above it can be
// renamed, removed or replaced by a junction while the walk is below it.
struct FileFind::State {
  HANDLE pin = INVALID_HANDLE_VALUE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool held = false;
  WIN32_FIND_DATAW current{};
  WIN32_FIND_DATAW next{};
  bool has_next = false;
};

FileFind::FileFind() : state_(new State) {}

FileFind::~FileFind() {
  if (state_->handle != INVALID_HANDLE_VALUE) FindClose(state_->handle);
  if (state_->held) HeldFolders().pop_back();
  if (state_->pin != INVALID_HANDLE_VALUE) CloseHandle(state_->pin);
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
  bool below_held = false;
  std::wstring exact = ExactPath(prefix, below_held);
  if (exact.empty()) return false;

  // Below the folder the user named, a link is never followed: it is opened as what it is.
  // Reading is asked for: a handle that reads nothing takes no part in the sharing checks.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (below_held ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  state_->pin =
      CreateFileW(exact.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (state_->pin == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (!Gone(error)) ReportUnlisted(folder, Reason(error));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(state_->pin, &info)) {
    ReportUnlisted(folder, Reason(GetLastError()));
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      !GetFileInformationByHandleEx(state_->pin, FileAttributeTagInfo, &tag, sizeof(tag))) {
    tag.ReparseTag = 0;
  }
  // Since it was listed it has become a link or a file: no folder of the tree any more. The
  // folder the user typed may be a link (that is the user's choice), but not a file.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  if (below_held && !IsRealDirectory(info.dwFileAttributes, tag.ReparseTag)) return false;

  HeldFolders().push_back(Held{prefix, exact});
  state_->held = true;
  std::wstring all = Join(exact, L"*");
  state_->handle = FindFirstFileW(all.c_str(), &state_->next);
  if (state_->handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // The root of an empty drive lists nothing at all.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
      ReportUnlisted(folder, Reason(error));
    }
    return false;
  }
  state_->has_next = true;
  return true;
}

bool FileFind::FindNextFile() {
  state_->current = state_->next;
  state_->has_next = FindNextFileW(state_->handle, &state_->next) != FALSE;
  return state_->has_next;
}

std::string FileFind::GetFileName() const {
  return Narrow(state_->current.cFileName);
}

bool FileFind::IsDirectory() const {
  return IsRealDirectory(state_->current.dwFileAttributes, state_->current.dwReserved0);
}

}  // namespace platform
