// Where the system tells no mount ids, a mount point shows only as a change of device. A bind
// mount of the same file system cannot be told this way.
#include "platform/posix/mount_point_posix.h"

#include <sys/stat.h>

namespace platform {

bool Identify(int fd, DirectoryId& id) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  id = DirectoryId();
  id.device = info.st_dev;
  id.inode = info.st_ino;
  return true;
}

bool IsMountPoint(const DirectoryId& parent, const DirectoryId& self) {
  return parent.device != self.device;
}

}  // namespace platform
