// In a file system kept in memory, inode numbers say nothing of where anything is.
#include <linux/magic.h>
#include <sys/statfs.h>

#include "platform/posix/file_system_posix.h"

namespace platform {

bool InodeOrderPays(int dir_fd) {
  struct statfs system {};
  if (fstatfs(dir_fd, &system) != 0) return false;
  return system.f_type != TMPFS_MAGIC && system.f_type != RAMFS_MAGIC;
}

}  // namespace platform
