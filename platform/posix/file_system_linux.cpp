// What kind of file system a directory is on, told by the magic number statfs gives.
#include <linux/magic.h>
#include <sys/statfs.h>

#include "platform/posix/file_system_posix.h"

namespace platform {

// In a file system kept in memory, inode numbers say nothing of where anything is.
bool InodeOrderPays(int dir_fd) {
  struct statfs system {};
  if (fstatfs(dir_fd, &system) != 0) return false;
  return system.f_type != TMPFS_MAGIC && system.f_type != RAMFS_MAGIC;
}

// Others (btrfs, NFS, CIFS, FUSE, overlays) report 1, or whatever their server says.
bool LinkCountCountsFolders(int dir_fd) {
  struct statfs system {};
  if (fstatfs(dir_fd, &system) != 0) return false;
  return system.f_type == EXT4_SUPER_MAGIC || system.f_type == TMPFS_MAGIC ||
         system.f_type == XFS_SUPER_MAGIC;
}

}  // namespace platform
