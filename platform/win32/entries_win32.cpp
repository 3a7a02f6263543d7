// A held folder's entries through its own handle (GetFileInformationByHandleEx with
// FileIdBothDirectoryInfo), with their file IDs.
#include "platform/win32/entries_win32.h"

namespace platform {

namespace {

// Room for a few entries of the longest name, and not much more: every level of the walk holds one
// buffer.
constexpr std::size_t kBufferBytes = 4096;

}  // namespace

EntryReader::EntryReader(HANDLE folder)
    : folder_(folder), buffer_(kBufferBytes / sizeof(ULONGLONG)) {}

bool EntryReader::Fill() {
  if (done_) return false;
  FILE_INFO_BY_HANDLE_CLASS kind =
      first_ ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
  first_ = false;
  offset_ = 0;
  filled_ =
      GetFileInformationByHandleEx(folder_, kind, buffer_.data(),
                                   static_cast<DWORD>(buffer_.size() * sizeof(ULONGLONG))) != FALSE;
  if (!filled_) {
    done_ = true;
    DWORD error = GetLastError();
    // An empty root lists nothing at all.
    error_ = error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? NO_ERROR : error;
  }
  return filled_;
}

bool EntryReader::Next(Entry& entry) {
  if (!filled_ && !Fill()) return false;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(buffer_.data());
  const FILE_ID_BOTH_DIR_INFO& info =
      *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + offset_);
  entry.name.assign(info.FileName, info.FileNameLength / sizeof(wchar_t));
  entry.attributes = info.FileAttributes;
  // For a reparse point the listing gives its tag where the size of its extended attributes
  // would be, as FindFirstFile's dwReserved0 does.
  entry.tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.EaSize : 0;
  entry.file = static_cast<ULONGLONG>(info.FileId.QuadPart);
  if (info.NextEntryOffset == 0) {
    filled_ = false;
  } else {
    offset_ += info.NextEntryOffset;
  }
  return true;
}

}  // namespace platform
