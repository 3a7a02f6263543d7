// getdents64 reads the directory's own descriptor: no second descriptor and no status call, as
// opendir would make, for each directory of a removal.
#include <dirent.h>
#include <unistd.h>

#include "platform/posix/entries_posix.h"

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 32 * 1024;

class LinuxEntries : public EntryStream {
 public:
  explicit LinuxEntries(int fd) : fd_(fd) {}

  int Read(std::vector<Entry>& out, std::size_t entries, std::size_t name_bytes) override {
    // One buffer for each thread, made once: the removal reads from several threads at a time.
    thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    std::size_t appended = 0;
    std::size_t bytes = 0;
    while (appended < entries && bytes < name_bytes) {
      ssize_t size = getdents64(fd_, buffer.get(), kBufferSize);
      if (size < 0) return -1;
      if (size == 0) return 0;
      for (ssize_t at = 0; at < size;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer.get() + at);
        at += entry->d_reclen;
        std::size_t length = AppendEntry(out, entry->d_name, entry->d_ino, entry->d_type);
        if (length == 0) continue;
        ++appended;
        bytes += length;
      }
    }
    return 1;
  }

  bool Rewind() override { return lseek(fd_, 0, SEEK_SET) == 0; }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<EntryStream> OpenEntries(int dir_fd) {
  return std::unique_ptr<EntryStream>(new LinuxEntries(dir_fd));
}

}  // namespace platform
