// What a directory is, asked once through its open descriptor: its identity, to find it again
// and check it, and whether it is a mount point, which a removal never enters or removes.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform {

struct DirectoryId {
  dev_t device = 0;
  ino_t inode = 0;
  // Where the system tells them: the mount it is on, and whether it is the root of that mount.
  std::uint64_t mount_id = 0;
  bool has_mount_id = false;
  bool mount_root = false;
  bool has_mount_root = false;
};

// One system call. False, with errno set, when the descriptor cannot be looked at.
bool Identify(int fd, DirectoryId& id);

// Whether a directory, seen from the directory it was opened from, is the root of a mount:
// another file system, or another view of the same one (a bind mount, which only a mount id or
// the mount-root mark can tell; a device number alone cannot).
bool IsMountPoint(const DirectoryId& parent, const DirectoryId& self);

// Whether IsMountPoint needs the parent's identity to tell of self: only where the system does not
// mark the roots of mounts, so that a removal asks for the parent's only there.
inline bool NeedsParentToTellMountPoint(const DirectoryId& self) {
  return !self.has_mount_root;
}

inline bool SameDirectory(const DirectoryId& a, const DirectoryId& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace platform
