// A large directory read by ranges in the order of its inodes, one range at a time, so that the
// memory held stays bounded however large it is.
#include <algorithm>

#include "platform/posix/entries_posix.h"

namespace platform {

int ReadRange(EntryStream& stream, Entry& from, std::vector<Entry>& batch, std::size_t limit,
              std::size_t name_bytes, std::size_t read_batch) {
  if (!stream.Rewind()) return -1;
  auto before = [](const Entry& a, const Entry& b) {
    return a.inode < b.inode || (a.inode == b.inode && a.name < b.name);
  };
  // A heap with the last kept on top: whatever is put past the limit is let go from there, and
  // then nothing after it is kept.
  batch.clear();
  batch.reserve(limit + 1);
  std::size_t bytes = 0;
  bool cut = false;
  Entry end;
  std::vector<Entry> read;
  for (int more = 1; more > 0;) {
    read.clear();
    more = stream.Read(read, read_batch, name_bytes);
    if (more < 0) return -1;
    for (Entry& entry : read) {
      if (before(entry, from) || (cut && !before(entry, end))) continue;
      bytes += entry.name.size();
      batch.push_back(std::move(entry));
      std::push_heap(batch.begin(), batch.end(), before);
      while (batch.size() > limit || bytes > name_bytes) {
        std::pop_heap(batch.begin(), batch.end(), before);
        bytes -= batch.back().name.size();
        end = std::move(batch.back());
        batch.pop_back();
        cut = true;
      }
    }
  }
  std::sort_heap(batch.begin(), batch.end(), before);
  if (!cut) return 0;
  from = std::move(end);
  return 1;
}

}  // namespace platform
