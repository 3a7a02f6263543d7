// The entries of a folder that the walk holds open, read through that very handle, so that what is
// listed is what is held; each with the file ID that the folder's listing gives it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD tag = 0;  // the reparse tag, where the attributes say it is a reparse point
  ULONGLONG file = 0;
};

// Reads the entries of the folder that folder holds open (for listing), a buffer at a time.
class EntryReader {
 public:
  explicit EntryReader(HANDLE folder);

  // The next entry. False at the end, or where the listing failed: error() then says why
  // (NO_ERROR at the end).
  bool Next(Entry& entry);
  DWORD error() const { return error_; }

 private:
  bool Fill();

  HANDLE folder_;
  std::vector<ULONGLONG> buffer_;  // the entries are aligned on 8 bytes
  DWORD offset_ = 0;
  bool filled_ = false;
  bool first_ = true;
  bool done_ = false;
  DWORD error_ = NO_ERROR;
};

}  // namespace platform
