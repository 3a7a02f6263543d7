// A folder's link count is 2 plus the number of folders in it on the file systems below; others
// (btrfs, NFS, CIFS, FUSE, overlays) report 1, or whatever their server says. One statx tells
// whether a folder has any, where opening and listing it would take four calls: most folders of
// a large tree hold only files.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/posix/leaf_folder_posix.h"

namespace platform {

namespace {

bool CountsSubfolders(decltype(statfs::f_type) type) {
  return type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC || type == XFS_SUPER_MAGIC;
}

struct Device {
  dev_t device;
  bool counts_subfolders;
};

// Whether the file system of the folder open as dir_fd counts subfolders in link counts, if
// device is its device; asked once per device.
bool DeviceCountsSubfolders(int dir_fd, dev_t device) {
  static std::mutex mutex;
  static std::vector<Device> known;
  std::lock_guard<std::mutex> lock(mutex);
  for (const Device& seen : known) {
    if (seen.device == device) return seen.counts_subfolders;
  }
  struct stat folder {};
  struct statfs system {};
  if (fstat(dir_fd, &folder) != 0 || fstatfs(dir_fd, &system) != 0) return false;
  // A folder mounted on from another device says nothing of that device until the walk is in it.
  if (folder.st_dev != device) return false;
  known.push_back(Device{device, CountsSubfolders(system.f_type)});
  return known.back().counts_subfolders;
}

// Whether this process may read and search a folder of this mode and owner. Conservative where
// groups decide: then both the group's and everyone's permissions must allow it.
bool MayList(const struct statx& info) {
  static const uid_t user = geteuid();
  if (user == 0) return true;
  const unsigned mode = info.stx_mode;
  if (info.stx_uid == user) return (mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR);
  return (mode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP) &&
         (mode & (S_IROTH | S_IXOTH)) == (S_IROTH | S_IXOTH);
}

}  // namespace

bool HoldsNoFolders(int dir_fd, const std::string& name) {
  struct statx info {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID;
  if (statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &info) != 0) return false;
  if ((info.stx_mask & kWanted) != kWanted || !S_ISDIR(info.stx_mode)) return false;
  if (info.stx_nlink != 2 || !MayList(info)) return false;
  return DeviceCountsSubfolders(dir_fd, makedev(info.stx_dev_major, info.stx_dev_minor));
}

}  // namespace platform
