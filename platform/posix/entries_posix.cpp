// Where there is no getdents64, a directory stream of its own reads the directory: opened
// through the directory's descriptor, so that nothing is looked up by path.
#include "platform/posix/entries_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

class PosixEntries : public EntryStream {
 public:
  explicit PosixEntries(int fd) : fd_(fd) {}
  ~PosixEntries() override {
    if (dir_ != nullptr) closedir(dir_);
  }
  PosixEntries(const PosixEntries&) = delete;
  PosixEntries& operator=(const PosixEntries&) = delete;

  int Read(std::vector<Entry>& out, std::size_t entries, std::size_t name_bytes) override {
    if (dir_ == nullptr) {
      int own = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (own < 0) return -1;
      dir_ = fdopendir(own);
      if (dir_ == nullptr) {
        int error = errno;
        close(own);
        errno = error;
        return -1;
      }
    }
    for (std::size_t appended = 0, bytes = 0; appended < entries && bytes < name_bytes;) {
      errno = 0;
      dirent* entry = readdir(dir_);
      if (entry == nullptr) return errno == 0 ? 0 : -1;
      std::size_t length = AppendEntry(out, entry->d_name, entry->d_ino, entry->d_type);
      if (length == 0) continue;
      ++appended;
      bytes += length;
    }
    return 1;
  }

  bool Rewind() override {
    if (dir_ != nullptr) rewinddir(dir_);
    return true;
  }

 private:
  int fd_;
  DIR* dir_ = nullptr;
};

}  // namespace

std::unique_ptr<EntryStream> OpenEntries(int dir_fd) {
  return std::unique_ptr<EntryStream>(new PosixEntries(dir_fd));
}

}  // namespace platform
