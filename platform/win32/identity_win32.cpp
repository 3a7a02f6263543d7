// A folder's identity from an open handle: its volume's serial number and its file ID.
#include "platform/win32/identity_win32.h"

#include <string>

namespace platform {

const char kChangedOnTheWay[] = "changed while the sweep was on its way; left in place";

bool operator==(const Identity& a, const Identity& b) {
  // A file ID is unique only within its volume, so both fields must agree.
  return a.volume == b.volume && a.file == b.file;
}

bool operator!=(const Identity& a, const Identity& b) {
  return !(a == b);
}

bool IdentityOf(HANDLE handle, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  // On failure identity is left as the caller passed it.
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  // The index halves form one 64-bit ID: high 0x1 and low 0x2 give 0x100000002.
  identity.file = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

HANDLE OpenAsItIs(const std::wstring& exact) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
  return CreateFileW(exact.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace platform
