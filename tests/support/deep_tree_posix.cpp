/*
 * Builds, reaches and marks directory chains one level at a time through descriptors, each opened
 * relative to the one above and then closed, so no call gets more than the starting folder plus
 * one name. SetImmutable sets or clears the file system's immutable flag, either by directory
 * descriptor and name or by path.
 */
#include "support/deep_tree_posix.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test {

bool MakeChain(const std::string& folder, int depth, const std::string& name) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    // mkdirat fails where name already exists, ending the chain with false. O_NOFOLLOW keeps a
    // link put in its place from being entered.
    int next = mkdirat(fd, name.c_str(), 0755) == 0
                   ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW)
                   : -1;
    // The parent is closed once the child is open, so at most two descriptors are held at a time.
    close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  int file = openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
  close(fd);
  if (file < 0) return false;
  close(file);
  return true;
}

int OpenChainEnd(const std::string& folder, int depth, const std::string& name) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(fd);
    fd = next;
  }
  return fd;
}

bool ExistsAt(int dir_fd, const char* name) {
  struct stat info {};
  return fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetImmutable(int dir_fd, const char* name, bool on) {
  int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first so that only the immutable bit changes. The result is true only where
  // both ioctl calls succeed.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

bool SetImmutable(const std::string& path, bool on) {
  // With AT_FDCWD, a relative path is taken from the current directory.
  return SetImmutable(AT_FDCWD, path.c_str(), on);
}

}  // namespace test
