#include "platform/posix/batch_reading_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/file_system_posix.h"

namespace platform {

namespace {

// Entries read from one directory at a time: the names held in work for any one directory.
constexpr std::size_t kBatch = 1024;

// A large directory's files go faster the more of them are unlinked in the order of their
// inodes, so a range holds many more than a batch: as many entries, or names of as many bytes,
// as keep the memory held small beside what a removal holds anyway.
constexpr std::size_t kLargeBatch = 32768;
constexpr std::size_t kLargeBatchBytes = 1 << 20;

// A range costs about a hundred bytes an entry while it is read and sorted. Under a limit on
// address space, it takes at most a sixty-fourth of that limit.
std::size_t LargeBatch() {
  static const std::size_t entries = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kLargeBatch;
    const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur / 64 / 100);
    return std::clamp(allowed, kBatch, kLargeBatch);
  }();
  return entries;
}

}  // namespace

Batch ReadBatch(Dir& dir, std::mutex& ranges) {
  Batch batch;
  std::vector<Entry> entries;
  int more = 0;
  if (!dir.by_ranges) {
    more = dir.entries->Read(entries, kBatch, kLargeBatchBytes);
    if (more > 0 && InodeOrderPays(dir.fd)) {
      // A large directory: read again from the start, a range at a time.
      entries.clear();
      dir.by_ranges = true;
    }
  }
  if (dir.by_ranges) {
    batch.range = std::unique_lock<std::mutex>(ranges);
    const std::size_t large = LargeBatch();
    more = ReadRange(*dir.entries, dir.from, entries, large, kLargeBatchBytes * large / kLargeBatch,
                     kBatch);
  }
  if (more < 0) {
    if (errno != ENOENT) batch.error = errno;
    more = 0;
  }
  batch.more = more > 0;
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
  batch.files.reserve(entries.size());
  for (Entry& entry : entries) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(dir.fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
    }
    (type == DT_DIR ? batch.subdirectories : batch.files).push_back(std::move(entry.name));
  }
  return batch;
}

}  // namespace platform
