// Reading a directory under removal a batch of entries at a time, sorted for removal: its
// subdirectories apart from its files, the files in the order of their inodes, which the file
// system serves faster than listing order. A large directory, on a file system where that order
// pays, is read whole once for each range of inodes instead, so that all its files go in that
// order while the memory held stays bounded.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/directory_table_posix.h"

namespace platform {

struct Batch {
  std::vector<std::string> subdirectories;
  std::vector<std::string> files;  // in the order of their inodes
  bool more = false;               // whether more entries follow
  int error = 0;                   // an errno where reading failed, which ends the listing
  // Held while the files of a range of a large directory are unlinked: reading a range is not
  // short, and one range at a time keeps the memory held bounded.
  std::unique_lock<std::mutex> range;
};

// The next batch of dir's entries, read through its descriptor, which its listing holds; ranges
// is the removal's lock for ranges. A directory that another process has just removed reads as
// empty, with no error.
Batch ReadBatch(Dir& dir, std::mutex& ranges);

}  // namespace platform
