// Where the system tells no mount ids, a mount point shows only as a change of device. A bind
// mount of the same file system cannot be told this way.
#include "platform/posix/mount_point_posix.h"

#include <sys/stat.h>

namespace platform {

bool IsMountPoint(int parent_fd, int fd) {
  struct stat parent {};
  struct stat self {};
  // What cannot be looked at is taken for a mount point: it is then left, never entered.
  if (fstat(parent_fd, &parent) != 0 || fstat(fd, &self) != 0) return true;
  return parent.st_dev != self.st_dev;
}

}  // namespace platform
