// Linux (5.8 and later) marks the root of every mount, bind mounts of the same file system
// included, and gives each mount an id; a device number alone misses bind mounts. Older kernels
// give neither, and there the device number is all there is.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/mount_point_posix.h"

namespace platform {

namespace {

bool Look(int fd, struct statx& info) {
  return statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID,
               &info) == 0;
}

}  // namespace

bool IsMountPoint(int parent_fd, int fd) {
  struct statx parent {};
  struct statx self {};
  // What cannot be looked at is taken for a mount point: it is then left, never entered.
  if (!Look(fd, self)) return true;
  if ((self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (self.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  if (!Look(parent_fd, parent)) return true;
  if ((self.stx_mask & STATX_MNT_ID) != 0 && (parent.stx_mask & STATX_MNT_ID) != 0) {
    return self.stx_mnt_id != parent.stx_mnt_id;
  }
  return self.stx_dev_major != parent.stx_dev_major || self.stx_dev_minor != parent.stx_dev_minor;
}

}  // namespace platform
