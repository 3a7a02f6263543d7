// Telling a mount point from a plain directory, for the removal, which never enters or removes one.
#pragma once

namespace platform {

// Whether the directory open as fd, opened from the directory open as parent_fd, is the root of a
// mount: another file system, or another view of the same one (a bind mount).
bool IsMountPoint(int parent_fd, int fd);

}  // namespace platform
