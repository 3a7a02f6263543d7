// Linux (5.8 and later) marks the root of every mount, bind mounts of the same file system
// included, and gives each mount an id; a device number alone misses bind mounts. Older kernels
// give neither, and there the device number is all there is.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/posix/mount_point_posix.h"

namespace platform {

bool Identify(int fd, DirectoryId& id) {
  struct statx info {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &info) != 0) {
    return false;
  }
  id = DirectoryId();
  id.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  id.inode = info.stx_ino;
  id.has_mount_id = (info.stx_mask & STATX_MNT_ID) != 0;
  id.mount_id = info.stx_mnt_id;
  id.has_mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
  id.mount_root = (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return true;
}

bool IsMountPoint(const DirectoryId& parent, const DirectoryId& self) {
  if (self.has_mount_root) return self.mount_root;
  if (parent.has_mount_id && self.has_mount_id) return parent.mount_id != self.mount_id;
  return parent.device != self.device;
}

}  // namespace platform
