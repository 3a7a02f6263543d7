// Reading a directory's entries a batch at a time through its open descriptor, so that no
// directory, however large, is ever held whole.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Entry {
  std::string name;
  ino_t inode = 0;
  unsigned char type = 0;  // a DT_ value; DT_UNKNOWN where the file system does not say
};

// The reading position in one directory, from its start.
class EntryStream {
 public:
  virtual ~EntryStream() = default;
  // Appends entries ("." and ".." left out) until at least batch have been appended or the end
  // is reached. 1 when more may follow, 0 at the end, -1 on an error, with errno set.
  virtual int Read(std::vector<Entry>& out, std::size_t batch) = 0;
};

// Reads the directory open as dir_fd, which must stay open while the stream is used.
std::unique_ptr<EntryStream> OpenEntries(int dir_fd);

}  // namespace platform
