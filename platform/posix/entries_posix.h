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

// Appends an entry as the system lists it, but for "." and "..". The length of its name when it
// was appended, else 0.
inline std::size_t AppendEntry(std::vector<Entry>& out, const char* name, ino_t inode,
                               unsigned char type) {
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return 0;
  out.push_back(Entry{name, inode, type});
  return out.back().name.size();
}

// The reading position in one directory, from its start.
class EntryStream {
 public:
  virtual ~EntryStream() = default;
  // Appends entries ("." and ".." left out) until at least entries have been appended, or names
  // of at least name_bytes in all, or the end is reached. 1 when more may follow, 0 at the end,
  // -1 on an error, with errno set.
  virtual int Read(std::vector<Entry>& out, std::size_t entries, std::size_t name_bytes) = 0;
  // Goes back to the start of the directory. False, with errno set, when it cannot.
  virtual bool Rewind() = 0;
};

// Reads the directory open as dir_fd, which must stay open while the stream is used.
std::unique_ptr<EntryStream> OpenEntries(int dir_fd);

// Reads all of stream's entries from its start, read_batch at a time, and keeps in batch, in
// order, the first of them after from by (inode, name): at most limit of them, with names of at
// most name_bytes in all. 1 when more follow, and then from is where they start; 0 when none do;
// -1 on an error, errno set.
int ReadRange(EntryStream& stream, Entry& from, std::vector<Entry>& batch, std::size_t limit,
              std::size_t name_bytes, std::size_t read_batch);

}  // namespace platform
